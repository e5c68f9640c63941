/*
 * Checks nicknames, e-mail addresses and typed ages against fixed byte-level rules; each function
 * stands alone and returns only yes or no.
 */
#include "net/AccountRules.h"

#include <algorithm>

namespace korvex::net {

namespace {
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
} // namespace

bool isValidNickname(const QByteArray& nick) {
    if (nick.size() < kMinNicknameLength || nick.size() > kMaxNicknameLength) return false;
    return std::all_of(nick.begin(), nick.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '-' ||
               c == '.';
    });
}

bool isValidEmailAddress(const QByteArray& address) {
    // 254 is the longest address a mail server takes.
    if (address.size() <= 5 || address.size() > 254) return false;
    const qsizetype at = address.indexOf('@');
    // at <= 0 refuses a missing '@' (-1) and one in first place; the count refuses a second '@'
    // anywhere.
    if (at <= 0 || address.count('@') != 1) return false;
    // The dot must come after the '@': "a.b@cd" has a dot, but none after the '@', so it fails.
    if (address.indexOf('.', at) < 0 || address.endsWith('.') || address.endsWith('@')) return false;
    return std::all_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && c != '<' && c != '>' && c != ',' && c != ';' && c != '"' && c != '\\' &&
               c != '(' && c != ')';
    });
}

bool isValidAgeText(const QByteArray& text) {
    if (text.isEmpty()) return true;
    // At most three digits, so toInt cannot overflow; "0" passes as not given, and "151" fails the
    // bound.
    if (text.size() > 3 || !std::all_of(text.begin(), text.end(), isDigit)) return false;
    return text.toInt() <= kMaxAge;
}

} // namespace korvex::net
