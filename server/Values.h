#pragma once

#include "net/AccountRules.h"

#include <QByteArray>
#include <QDate>

namespace korvex::server {

// Nicknames, passwords, e-mail addresses and ages follow the rules the clients check too.
using net::isValidAgeText;
using net::isValidEmailAddress;
using net::isValidNickname;
using net::kMaxPasswordLength;
using net::kMinPasswordLength;

// "Male"/"Female"/anything else -> "M"/"F"/"".
QByteArray sexFromGenderText(const QByteArray& gender);
// A country code as the clients send it: digits only, at most 9; anything else is stored as "".
QByteArray cleanCountryCode(const QByteArray& code);
// Age 0..150 from decimal text; unreadable or out of range = 0 (unknown).
int cleanAge(const QByteArray& text);
// 4 characters of "0"/"1"; anything else = "0000".
QByteArray cleanRestrictionFlags(const QByteArray& flags);

// Dates on the wire: requests send yyyymmdd, replies carry ddmmyyyy.
QDate parseYyyymmdd(const QByteArray& text);
QByteArray toDdmmyyyy(const QDate& date);
QByteArray toYyyymmdd(const QDate& date);

// Case-insensitive key for nicknames (they are ASCII by rule).
inline QByteArray nickKey(const QByteArray& nick) { return nick.toLower(); }

} // namespace korvex::server

namespace korvex::server {
// Text the server composes into a field: the two reserved bytes become blanks.
QByteArray safeField(const QByteArray& text);
} // namespace korvex::server
