/*
 * Keeps bans in the blacklist table. entries and entry both read rows in one column order through
 * readEntry. Expiry dates go in as yyyymmdd text through toYyyymmdd and come back through
 * parseYyyymmdd. add replaces a named entry inside a transaction, and matches checks each
 * non-blank value with its own query.
 */
#include "BlackList.h"

#include "Sql.h"
#include "Values.h"

namespace korvex::server {

using namespace sql;

namespace {

// The column order must match the SELECT lists in entries and entry.
BlackList::Entry readEntry(const QSqlQuery& q) {
    return {bytes(q.value(0)), bytes(q.value(1)), bytes(q.value(2)), bytes(q.value(3)),
            parseYyyymmdd(bytes(q.value(4)))};
}

} // namespace

QList<BlackList::Entry> BlackList::entries() {
    QSqlQuery q = query(m_storage, "SELECT name, ip, mac, pcid, expiry FROM blacklist ORDER BY name");
    run(q, "black list");
    QList<Entry> out;
    while (q.next()) out << readEntry(q);
    return out;
}

std::optional<BlackList::Entry> BlackList::entry(const QByteArray& name) {
    QSqlQuery q = query(m_storage, "SELECT name, ip, mac, pcid, expiry FROM blacklist WHERE name = ? LIMIT 1");
    q.addBindValue(text(name));
    run(q, "black list entry");
    // Only the first matching row is read; add keeps at most one row per non-empty name.
    if (!q.next()) return std::nullopt;
    return readEntry(q);
}

void BlackList::add(const Entry& e) {
    // The remove and the insert share one transaction, so a failed insert restores the old entry
    // instead of losing it.
    m_storage.begin();
    try {
        // Entries without a name (an address or machine alone) are kept side by side.
        if (!e.name.isEmpty()) remove(e.name);
        QSqlQuery q = query(m_storage, "INSERT INTO blacklist (name, ip, mac, pcid, expiry) VALUES (?, ?, ?, ?, ?)");
        q.addBindValue(text(e.name));
        q.addBindValue(text(e.ip));
        q.addBindValue(text(e.mac));
        q.addBindValue(text(e.pcId));
        q.addBindValue(text(toYyyymmdd(e.expiry)));
        run(q, "add black list entry");
        m_storage.commit();
    } catch (...) {
        QSqlDatabase::database(m_storage.connectionName()).rollback();
        throw;
    }
}

// An unknown name is reported as false rather than created, unlike add.
bool BlackList::setExpiry(const QByteArray& name, const QDate& expiry) {
    QSqlQuery q = query(m_storage, "UPDATE blacklist SET expiry = ? WHERE name = ?");
    q.addBindValue(text(toYyyymmdd(expiry)));
    q.addBindValue(text(name));
    run(q, "edit black list entry");
    return q.numRowsAffected() > 0;
}

bool BlackList::remove(const QByteArray& name) {
    QSqlQuery q = query(m_storage, "DELETE FROM blacklist WHERE name = ?");
    q.addBindValue(text(name));
    run(q, "remove black list entry");
    return q.numRowsAffected() > 0;
}

bool BlackList::matches(const QByteArray& name, const QByteArray& ip, const QByteArray& mac,
                        const QByteArray& pcId, const QDate& today) {
    // Four look-ups that each use their column's index: an OR over the columns would read the whole table.
    // Dates are "yyyymmdd", so text order is date order; '' is a ban for ever.
    static const char* const byColumn[] = {
        "SELECT 1 FROM blacklist WHERE name = ? AND (expiry = '' OR expiry >= ?) LIMIT 1",
        "SELECT 1 FROM blacklist WHERE ip = ? AND (expiry = '' OR expiry >= ?) LIMIT 1",
        "SELECT 1 FROM blacklist WHERE mac = ? AND (expiry = '' OR expiry >= ?) LIMIT 1",
        "SELECT 1 FROM blacklist WHERE pcid = ? AND (expiry = '' OR expiry >= ?) LIMIT 1",
    };
    const QByteArray values[] = {name, ip, mac, pcId};
    // Because yyyymmdd text sorts like the date, a ban whose last day is before today compares
    // lower than day and is skipped.
    const QString day = text(toYyyymmdd(today));
    for (int i = 0; i < 4; ++i) {
        // Blank or all-whitespace values are skipped, so a client with no mac does not match every
        // stored row with a blank mac.
        if (values[i].trimmed().isEmpty()) continue;
        QSqlQuery q = query(m_storage, byColumn[i]);
        q.addBindValue(text(values[i]));
        q.addBindValue(day);
        run(q, "black list check");
        // Stops at the first column that hits, so the remaining columns cost no query.
        if (q.next()) return true;
    }
    return false;
}

} // namespace korvex::server
