#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace korvex::server {

class Storage;

// The administrators' audit trail, kept in the database: when, who, which command, about whom, and whether
// it was carried out or refused.
class AuditLog {
public:
    struct Row {
        QDateTime at; // UTC
        QByteArray admin, command, target, detail, outcome;
    };

    explicit AuditLog(Storage& storage) : m_storage(storage) {}

    void record(const QByteArray& admin, const QByteArray& command, const QByteArray& target,
                const QByteArray& detail, const QByteArray& outcome);
    // Rows about one target (ignoring case), oldest first; an empty target gives every row.
    QList<Row> rows(const QByteArray& target = {});

private:
    Storage& m_storage;
};

} // namespace korvex::server
