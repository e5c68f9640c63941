#pragma once

#include "Storage.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// Small helpers for the stores that keep their own queries on the server's database connection.
namespace korvex::server::sql {

// Never a null QString: Qt binds those as SQL NULL, which the NOT NULL columns refuse.
inline QString text(const QByteArray& b) { return b.isEmpty() ? QStringLiteral("") : QString::fromLatin1(b); }
inline QByteArray bytes(const QVariant& v) { return v.toString().toLatin1(); }

inline QSqlQuery query(Storage& storage, const char* statement) {
    QSqlQuery q(QSqlDatabase::database(storage.connectionName()));
    q.prepare(QString::fromLatin1(statement));
    return q;
}

inline void run(QSqlQuery& q, const char* what) {
    if (!q.exec()) throw StorageError(std::string(what) + ": " + q.lastError().text().toStdString());
}

} // namespace korvex::server::sql
