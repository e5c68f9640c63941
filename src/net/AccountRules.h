#pragma once

#include <QByteArray>

// The rules for the values a user gives his account. The server enforces them; the client checks the same
// rules before sending, so a user is told at once what the server would refuse.
namespace korvex::net {

inline constexpr int kMinNicknameLength = 4;
inline constexpr int kMaxNicknameLength = 26;
inline constexpr int kMinPasswordLength = 5;
inline constexpr int kMaxPasswordLength = 64;
inline constexpr int kMaxAge = 150;

// 4 to 26 characters from a-z A-Z 0-9 "_" "-" "." (nicknames become file and folder names on the clients).
bool isValidNickname(const QByteArray& nick);

// One e-mail address: exactly one "@" with text before it, a "." after it, more than 5 characters, no blank,
// control character, non-ASCII byte or address-list syntax (< > , ; " \ ( )) that could add recipients.
bool isValidEmailAddress(const QByteArray& address);

// An age as typed: empty or "0" (not given), or a whole number up to 150 written with digits only.
bool isValidAgeText(const QByteArray& text);

} // namespace korvex::net
