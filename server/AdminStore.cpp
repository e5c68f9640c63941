/*
 * Runs the administrators' announcement and account writes as parameterised statements through the
 * query and run helpers on the shared Storage. The boolean results come from the affected-row
 * count. Account deletion is the one path with more than one statement, so it runs them inside a
 * Storage transaction.
 */
#include "AdminStore.h"

#include "Sql.h"

namespace korvex::server {

using namespace sql;

QList<QByteArray> AdminStore::announcements() { return m_storage.bulletinPanel(); }

bool AdminStore::addAnnouncement(const QByteArray& line) {
    // The NOT EXISTS guard makes a duplicate text insert no row, so numRowsAffected is 0 and the
    // call returns false instead of adding a second copy.
    QSqlQuery q = query(m_storage, "INSERT INTO bulletin (text) SELECT ? WHERE NOT EXISTS "
                                   "(SELECT 1 FROM bulletin WHERE text = ?)");
    q.addBindValue(text(line));
    // The same text is bound twice: once as the inserted value and once for the existence check.
    q.addBindValue(text(line));
    run(q, "add announcement");
    return q.numRowsAffected() > 0;
}

bool AdminStore::removeAnnouncement(const QByteArray& line) {
    QSqlQuery q = query(m_storage, "DELETE FROM bulletin WHERE text = ?");
    q.addBindValue(text(line));
    run(q, "delete announcement");
    return q.numRowsAffected() > 0;
}

void AdminStore::setColour(qint64 accountId, qint64 colour) {
    // An unknown id updates no row, and nothing reports it; setFlags behaves the same.
    QSqlQuery q = query(m_storage, "UPDATE users SET colour = ? WHERE id = ?");
    q.addBindValue(colour);
    q.addBindValue(accountId);
    run(q, "user colour");
}

void AdminStore::setFlags(qint64 accountId, const QByteArray& flags) {
    QSqlQuery q = query(m_storage, "UPDATE users SET flags = ? WHERE id = ?");
    q.addBindValue(text(flags));
    q.addBindValue(accountId);
    run(q, "user flags");
}

void AdminStore::deleteAccount(qint64 accountId) {
    // Contacts (both ways), block list, voicemail rows and invitation counts go with the user row (foreign
    // keys with ON DELETE CASCADE); owned rooms would only lose their owner, so they are deleted first.
    m_storage.begin();
    try {
        QSqlQuery rooms = query(m_storage, "DELETE FROM rooms WHERE owner_id = ?");
        rooms.addBindValue(accountId);
        run(rooms, "delete owned rooms");
        QSqlQuery user = query(m_storage, "DELETE FROM users WHERE id = ?");
        user.addBindValue(accountId);
        run(user, "delete account");
        m_storage.commit();
    } catch (...) {
        // Rolls back through the named Qt connection and rethrows, so a failure in either delete
        // leaves neither applied and the caller still sees the error.
        QSqlDatabase::database(m_storage.connectionName()).rollback();
        throw;
    }
}

} // namespace korvex::server
