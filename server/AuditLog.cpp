/*
 * Records each administrator action twice, as a server log line and as an audit table row, and
 * reads the rows back in id order. Timestamps are written as UTC ISO strings with milliseconds and
 * parsed with the same format, so each Row carries the recorded instant.
 */
#include "AuditLog.h"

#include "Log.h"
#include "Sql.h"

#include "net/Clock.h"

namespace korvex::server {

using namespace sql;

void AuditLog::record(const QByteArray& admin, const QByteArray& command, const QByteArray& target,
                      const QByteArray& detail, const QByteArray& outcome) {
    const QDateTime at = net::Clock::currentDateTime().toUTC();
    // The log line shortens detail to 80 bytes. The stored columns are cut separately below, to
    // 64, 40, 250, 250 and 80 bytes.
    logLine(QStringLiteral("audit: %1 %2 %3 [%4] %5")
                .arg(QString::fromLatin1(admin), QString::fromLatin1(command), QString::fromLatin1(target),
                     QString::fromLatin1(detail.left(80)), QString::fromLatin1(outcome)));
    QSqlQuery q = query(m_storage,
                        "INSERT INTO audit (at, admin, command, target, detail, outcome) VALUES (?, ?, ?, ?, ?, ?)");
    q.addBindValue(at.toString(Qt::ISODateWithMs));
    q.addBindValue(text(admin.left(64)));
    q.addBindValue(text(command.left(40)));
    q.addBindValue(text(target.left(250)));
    q.addBindValue(text(detail.left(250)));
    q.addBindValue(text(outcome.left(80)));
    run(q, "audit");
}

QList<AuditLog::Row> AuditLog::rows(const QByteArray& target) {
    // Two query texts are used so the bound values always match the placeholders: the unfiltered
    // text has none, so nothing is bound for an empty target.
    QSqlQuery q = query(m_storage, target.isEmpty()
                                       ? "SELECT at, admin, command, target, detail, outcome FROM audit ORDER BY id"
                                       : "SELECT at, admin, command, target, detail, outcome FROM audit "
                                         "WHERE target = ? COLLATE NOCASE ORDER BY id");
    if (!target.isEmpty()) q.addBindValue(text(target));
    run(q, "audit rows");
    QList<Row> out;
    while (q.next())
        out << Row{QDateTime::fromString(q.value(0).toString(), Qt::ISODateWithMs), bytes(q.value(1)),
                   bytes(q.value(2)), bytes(q.value(3)), bytes(q.value(4)), bytes(q.value(5))};
    return out;
}

} // namespace korvex::server
