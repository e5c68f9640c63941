#include "Storage.h"

#include "BlackList.h"
#include "Schema.h"
#include "Values.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace korvex::server {

namespace {

// QSqlDatabase connections are registered process-wide by name, so each Storage takes the next
// counter value to get a name no other instance uses; the counter is atomic so instances built on
// different threads still get distinct names.
QAtomicInt g_connectionCounter;

// Never a null QString: Qt binds those as SQL NULL, which the NOT NULL columns refuse.
QString bytes(const QByteArray& b) { return b.isEmpty() ? QStringLiteral("") : QString::fromLatin1(b); }
// Latin-1 maps each byte to one character and back, so byte arrays written through the other
// overload come back byte for byte; a NULL column value reads as an empty array.
QByteArray bytes(const QVariant& v) { return v.toString().toLatin1(); }

// The message joins the label with the driver's text, for example "find account: " followed by the
// SQLite error.
[[noreturn]] void fail(const QSqlQuery& q, const char* what) {
    throw StorageError(std::string(what) + ": " + q.lastError().text().toStdString());
}

// For queries that were already prepared and bound; plain text statements call exec(sql) and
// fail() directly.
void run(QSqlQuery& q, const char* what) {
    if (!q.exec()) fail(q, what);
}

// The column order here fixes the indices readAccount reads, so adding or moving a column means
// changing both; contactsOf also depends on the ", " separators to qualify each name.
const char* accountColumns =
    "id, nick, password_hash, must_change_password, type, type_expiry, flags, colour, country, sex, age, "
    "contacts_only, email, full_name, reg_mac, reg_pcid, last_ip, last_mac, last_pcid";

// base shifts every index, so the account columns may start after other columns in the same row.
Account readAccount(const QSqlQuery& q, int base = 0) {
    Account a;
    a.id = q.value(base + 0).toLongLong();
    a.nick = bytes(q.value(base + 1));
    a.passwordHash = bytes(q.value(base + 2));
    a.mustChangePassword = q.value(base + 3).toInt() != 0;
    a.type = q.value(base + 4).toInt();
    a.typeExpiry = parseYyyymmdd(bytes(q.value(base + 5)));
    a.flags = cleanRestrictionFlags(bytes(q.value(base + 6)));
    a.colour = q.value(base + 7).toLongLong();
    a.country = bytes(q.value(base + 8));
    a.sex = bytes(q.value(base + 9));
    a.age = q.value(base + 10).toInt();
    a.contactsOnly = q.value(base + 11).toInt() != 0;
    a.email = bytes(q.value(base + 12));
    a.fullName = bytes(q.value(base + 13));
    a.regMac = bytes(q.value(base + 14));
    a.regPcId = bytes(q.value(base + 15));
    a.lastIp = bytes(q.value(base + 16));
    a.lastMac = bytes(q.value(base + 17));
    a.lastPcId = bytes(q.value(base + 18));
    return a;
}

// LIKE with user text: escape its wildcards.
QString likePattern(const QByteArray& part) {
    QString p = bytes(part);
    // The backslash is escaped first; done later, it would double the backslashes just added for %
    // and _. Example: a_b% becomes a\_b\% and then %a\_b\%%, which matches the ESCAPE '\' clause
    // in search.
    p.replace('\\', "\\\\").replace('%', "\\%").replace('_', "\\_");
    return '%' + p + '%';
}

} // namespace

// fetchAndAddRelaxed returns the value before the increment, so the first instance is named
// korvex-storage-0 and the next korvex-storage-1.
Storage::Storage() : m_connection(QStringLiteral("korvex-storage-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1))) {}

Storage::~Storage() {
    {
        // The handle lives in its own scope so it is destroyed before removeDatabase; Qt keeps a
        // connection in use while any QSqlDatabase copy of it exists. Passing false looks the
        // connection up without opening it.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

void Storage::open(const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) throw StorageError("the Qt SQLite driver (QSQLITE) is not installed");
    db.setDatabaseName(path);
    // A locked database makes statements wait up to 5000 ms before they fail with a busy error.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) throw StorageError("cannot open " + path.toStdString() + ": " + db.lastError().text().toStdString());
    QSqlQuery q(db);
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"})
        if (!q.exec(QString::fromLatin1(pragma))) fail(q, pragma);

    const auto& steps = schemaMigrations();
    const int current = schemaVersion();
    // user_version counts the migrations applied. With three steps: version 0 applies 1 to 3,
    // version 3 applies none, version 4 throws.
    if (current > int(steps.size()))
        throw StorageError("the database was written by a newer server (schema " + std::to_string(current) + ")");
    for (int version = current + 1; version <= int(steps.size()); ++version) {
        // Each step and its version bump share one transaction, so a failed step rolls back to the
        // last version that completed and the next open retries from there.
        begin();
        try {
            for (const QString& sql : steps[version - 1])
                if (!q.exec(sql)) fail(q, "migration");
            if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version))) fail(q, "schema version");
            commit();
        } catch (...) {
            // The rollback runs before the exception goes on to the caller, so no half-applied
            // step stays open in the transaction.
            db.rollback();
            throw;
        }
    }
}

int Storage::schemaVersion() {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    // A fresh file reports 0.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) fail(q, "schema version");
    return q.value(0).toInt();
}

// Static because the latest version is just the number of migration steps, with no connection
// needed.
int Storage::latestSchemaVersion() { return int(schemaMigrations().size()); }

void Storage::begin() {
    if (!QSqlDatabase::database(m_connection).transaction()) throw StorageError("cannot start a transaction");
}

void Storage::commit() {
    if (!QSqlDatabase::database(m_connection).commit()) throw StorageError("cannot commit a transaction");
}

std::optional<Account> Storage::findAccount(const QByteArray& nick) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT %1 FROM users WHERE nick = ?").arg(QLatin1String(accountColumns)));
    q.addBindValue(bytes(nick));
    run(q, "find account");
    // No row gives nullopt instead of an exception; only driver errors throw.
    if (!q.next()) return std::nullopt;
    return readAccount(q);
}

std::optional<Account> Storage::accountById(qint64 id) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(QLatin1String(accountColumns)));
    q.addBindValue(id);
    run(q, "account by id");
    if (!q.next()) return std::nullopt;
    return readAccount(q);
}

qint64 Storage::createAccount(const Account& a) {
    // An existing nick returns 0 at once. After the insert the row is read back by nick to get its
    // id, and 0 is returned if it cannot be found.
    if (findAccount(a.nick)) return 0;
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral(
        "INSERT INTO users (nick, password_hash, must_change_password, type, type_expiry, flags, colour, "
        "country, sex, age, contacts_only, email, full_name, reg_mac, reg_pcid) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Binds are positional and must follow the column list above; columns left out of the INSERT,
    // such as the last-logon ones, take their defaults.
    for (const QVariant& v :
         {QVariant(bytes(a.nick)), QVariant(bytes(a.passwordHash)), QVariant(int(a.mustChangePassword)),
          QVariant(a.type), QVariant(bytes(toYyyymmdd(a.typeExpiry))), QVariant(bytes(a.flags)),
          QVariant(a.colour), QVariant(bytes(a.country)), QVariant(bytes(a.sex)), QVariant(a.age),
          QVariant(int(a.contactsOnly)), QVariant(bytes(a.email)), QVariant(bytes(a.fullName)),
          QVariant(bytes(a.regMac)), QVariant(bytes(a.regPcId))})
        q.addBindValue(v);
    run(q, "create account");
    const auto created = findAccount(a.nick);
    return created ? created->id : 0;
}

// Nick, type, expiry and the registration and last-logon columns are left alone; setUserType and
// recordLogon write those. An unknown id changes no row and raises no error.
void Storage::updateProfile(const Account& a) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("UPDATE users SET password_hash = ?, must_change_password = ?, country = ?, sex = ?, "
                             "age = ?, contacts_only = ?, email = ?, full_name = ?, flags = ?, colour = ? "
                             "WHERE id = ?"));
    for (const QVariant& v :
         {QVariant(bytes(a.passwordHash)), QVariant(int(a.mustChangePassword)), QVariant(bytes(a.country)),
          QVariant(bytes(a.sex)), QVariant(a.age), QVariant(int(a.contactsOnly)), QVariant(bytes(a.email)),
          QVariant(bytes(a.fullName)), QVariant(bytes(a.flags)), QVariant(a.colour), QVariant(a.id)})
        q.addBindValue(v);
    run(q, "update profile");
}

void Storage::recordLogon(qint64 id, const QByteArray& ip, const QByteArray& mac, const QByteArray& pcId) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral(
        "UPDATE users SET last_ip = ?, last_mac = ?, last_pcid = ?, last_logon = datetime('now') WHERE id = ?"));
    q.addBindValue(bytes(ip));
    q.addBindValue(bytes(mac));
    q.addBindValue(bytes(pcId));
    q.addBindValue(id);
    run(q, "record logon");
}

void Storage::setUserType(qint64 id, int type, const QDate& expiry) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("UPDATE users SET type = ?, type_expiry = ? WHERE id = ?"));
    q.addBindValue(type);
    q.addBindValue(bytes(toYyyymmdd(expiry)));
    q.addBindValue(id);
    run(q, "set user type");
}

qint64 Storage::accountCount() {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    if (!q.exec(QStringLiteral("SELECT count(*) FROM users")) || !q.next()) fail(q, "count accounts");
    return q.value(0).toLongLong();
}

QList<Account> Storage::contactsOf(qint64 ownerId) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    QString cols = QLatin1String(accountColumns);
    // Turns "id, nick, ..." into "id, u.nick, ..."; the "u." in the query text covers the first
    // column, so every column is read from users.
    cols.replace(QLatin1String(", "), QLatin1String(", u."));
    q.prepare(QStringLiteral("SELECT u.%1 FROM contacts c JOIN users u ON u.id = c.contact_id WHERE c.owner_id = ? "
                             "ORDER BY u.nick")
                  .arg(cols));
    q.addBindValue(ownerId);
    run(q, "contacts");
    QList<Account> out;
    while (q.next()) out << readAccount(q);
    return out;
}

QList<qint64> Storage::ownersListing(qint64 contactId) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT owner_id FROM contacts WHERE contact_id = ?"));
    q.addBindValue(contactId);
    run(q, "contact owners");
    QList<qint64> out;
    while (q.next()) out << q.value(0).toLongLong();
    return out;
}

bool Storage::addContact(qint64 ownerId, qint64 contactId) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    // A pair already stored is skipped instead of raising an error, so numRowsAffected is 0 and
    // the call returns false.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO contacts (owner_id, contact_id) VALUES (?, ?)"));
    q.addBindValue(ownerId);
    q.addBindValue(contactId);
    run(q, "add contact");
    return q.numRowsAffected() == 1;
}

bool Storage::removeContact(qint64 ownerId, qint64 contactId) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("DELETE FROM contacts WHERE owner_id = ? AND contact_id = ?"));
    q.addBindValue(ownerId);
    q.addBindValue(contactId);
    run(q, "remove contact");
    // false when the pair was not listed.
    return q.numRowsAffected() == 1;
}

int Storage::contactCount(qint64 ownerId) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT count(*) FROM contacts WHERE owner_id = ?"));
    q.addBindValue(ownerId);
    run(q, "count contacts");
    // count(*) always yields one row, so the result of next() is not checked.
    q.next();
    return q.value(0).toInt();
}

QList<QByteArray> Storage::blockList(qint64 ownerId) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT name FROM blocks WHERE owner_id = ? ORDER BY position"));
    q.addBindValue(ownerId);
    run(q, "block list");
    QList<QByteArray> out;
    while (q.next()) out << bytes(q.value(0));
    return out;
}

// Replaces the whole list in one transaction, storing positions 0, 1, 2 in list order for
// blockList's ORDER BY; any failure rolls back and the old list stays.
void Storage::setBlockList(qint64 ownerId, const QList<QByteArray>& names) {
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    begin();
    try {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM blocks WHERE owner_id = ?"));
        q.addBindValue(ownerId);
        run(q, "clear block list");
        // OR IGNORE skips a name whose row would break a table constraint instead of aborting the
        // whole list.
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO blocks (owner_id, position, name) VALUES (?, ?, ?)"));
        int position = 0;
        for (const QByteArray& name : names) {
            q.addBindValue(ownerId);
            q.addBindValue(position++);
            q.addBindValue(bytes(name));
            run(q, "store block list");
        }
        commit();
    } catch (...) {
        db.rollback();
        throw;
    }
}

QList<QByteArray> Storage::bulletinPanel() {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    if (!q.exec(QStringLiteral("SELECT text FROM bulletin ORDER BY id"))) fail(q, "bulletin");
    QList<QByteArray> out;
    while (q.next()) out << bytes(q.value(0));
    return out;
}

void Storage::addBulletin(const QByteArray& text) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("INSERT INTO bulletin (text) VALUES (?)"));
    q.addBindValue(bytes(text));
    run(q, "add bulletin");
}

// A BlackList over this storage is built for each call and keeps no state between calls.
void Storage::addBlackEntry(const BlackEntry& e) { BlackList(*this).add({e.name, e.ip, e.mac, e.pcId, e.expiry}); }

bool Storage::isBlacklisted(const QByteArray& name, const QByteArray& ip, const QByteArray& mac,
                            const QByteArray& pcId, const QDate& today) {
    return BlackList(*this).matches(name, ip, mac, pcId, today);
}

QList<Account> Storage::search(const SearchQuery& s) {
    // "WHERE 1" lets every filter be appended with AND. Example: nickPart "ab" and ageFrom 18 give
    // "... WHERE 1 AND nick LIKE ? ESCAPE '\' AND age >= ? ORDER BY nick LIMIT ?" with binds
    // "%ab%", 18 and 100.
    QString sql = QStringLiteral("SELECT %1 FROM users WHERE 1").arg(QLatin1String(accountColumns));
    QVariantList binds;
    if (!s.nickPart.isEmpty()) {
        sql += QStringLiteral(" AND nick LIKE ? ESCAPE '\\'");
        binds << likePattern(s.nickPart);
    }
    if (!s.sex.isEmpty()) {
        sql += QStringLiteral(" AND sex = ?");
        binds << bytes(s.sex);
    }
    // A negative age leaves that bound out, so -1 in either field means no limit on that side.
    if (s.ageFrom >= 0) {
        sql += QStringLiteral(" AND age >= ?");
        binds << s.ageFrom;
    }
    if (s.ageTo >= 0) {
        sql += QStringLiteral(" AND age <= ?");
        binds << s.ageTo;
    }
    if (!s.country.isEmpty()) {
        sql += QStringLiteral(" AND country = ?");
        binds << bytes(s.country);
    }
    sql += QStringLiteral(" ORDER BY nick LIMIT ?");
    binds << s.limit;
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(sql);
    // binds grows in the same order the placeholders were appended, which positional binding
    // requires.
    for (const auto& b : binds) q.addBindValue(b);
    run(q, "search");
    QList<Account> out;
    while (q.next()) out << readAccount(q);
    return out;
}

int Storage::invitationsOn(qint64 userId, const QDate& day) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("SELECT count FROM invitations WHERE user_id = ? AND day = ?"));
    q.addBindValue(userId);
    q.addBindValue(bytes(toYyyymmdd(day)));
    run(q, "invitations");
    // A day with no row counts as 0.
    return q.next() ? q.value(0).toInt() : 0;
}

void Storage::countInvitation(qint64 userId, const QDate& day) {
    QSqlQuery q(QSqlDatabase::database(m_connection));
    // The upsert needs a unique constraint on (user_id, day). The first call of a day stores 1,
    // and each later call adds one.
    q.prepare(QStringLiteral("INSERT INTO invitations (user_id, day, count) VALUES (?, ?, 1) "
                             "ON CONFLICT (user_id, day) DO UPDATE SET count = count + 1"));
    q.addBindValue(userId);
    q.addBindValue(bytes(toYyyymmdd(day)));
    run(q, "count invitation");
}

} // namespace korvex::server
