#pragma once

#include "Storage.h"

#include <QDate>

// What an account's type allows, decided when a command arrives: a type with an expiry date counts as
// "0" (normal) from the day after its last day on, also for a user who logged on before it lapsed.
namespace korvex::server {

inline constexpr int kTypeNormal = 0;
inline constexpr int kTypeModerator = 2;
inline constexpr int kTypeAdministrator = 3;

// The type in force on day `today`.
int effectiveType(const Account& a, const QDate& today);
// The type in force now (the injectable clock's day).
int effectiveType(const Account& a);
// Moderators and administrators: room moderation everywhere, invisible entry, every online user.
bool isStaff(const Account& a);
// Administrators only: the console's commands.
bool isAdministrator(const Account& a);

} // namespace korvex::server
