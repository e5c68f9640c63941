/*
 * Turns profile values received from clients into the forms the server stores, each falling back
 * to an empty or neutral value on bad input; converts dates between QDate and the two wire
 * layouts; and blanks the two reserved bytes in text the server composes.
 */
#include "Values.h"

#include <algorithm>

namespace korvex::server {

QByteArray sexFromGenderText(const QByteArray& gender) {
    if (gender == "Male") return "M";
    if (gender == "Female") return "F";
    return {};
}

QByteArray cleanCountryCode(const QByteArray& code) {
    const QByteArray t = code.trimmed();
    if (t.isEmpty() || t.size() > 9) return {};
    // Checked on the trimmed copy, so " 49 " is stored as "49", while "+49" or ten digits give "".
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }) ? t : QByteArray();
}

int cleanAge(const QByteArray& text) {
    bool ok = false;
    const int age = text.trimmed().toInt(&ok);
    // toInt fails on "abc", and "200" is over the range; both give 0.
    return ok && age >= 0 && age <= 150 ? age : 0;
}

QByteArray cleanRestrictionFlags(const QByteArray& flags) {
    if (flags.size() != 4) return "0000";
    return std::all_of(flags.begin(), flags.end(), [](char c) { return c == '0' || c == '1'; }) ? flags : "0000";
}

QDate parseYyyymmdd(const QByteArray& text) {
    if (text.size() != 8) return {};
    return QDate::fromString(QString::fromLatin1(text), QStringLiteral("yyyyMMdd"));
}

QByteArray toDdmmyyyy(const QDate& date) {
    return date.isValid() ? date.toString(QStringLiteral("ddMMyyyy")).toLatin1() : QByteArray();
}

QByteArray toYyyymmdd(const QDate& date) {
    return date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")).toLatin1() : QByteArray();
}

} // namespace korvex::server

namespace korvex::server {
QByteArray safeField(const QByteArray& text) {
    QByteArray out = text;
    for (char& c : out)
        if (c == char(0x9A) || c == char(0x9C)) c = ' ';
    return out;
}
} // namespace korvex::server
