#pragma once

#include "history/Line.h"

#include <QList>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace korvex::history {

// One prepared statement; finalised with the object.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    void reset();
    void bind(int n, qint64 value);
    void bind(int n, const QByteArray& blob);
    void bindText(int n, const QString& text);
    // A name: the wire's bytes as text, so that names compare ignoring the case of Latin letters.
    void bindName(int n, const QByteArray& name);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    qint64 integer(int column) const;
    QByteArray blob(int column) const;
    QString text(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// A connection to one history file. Each thread has its own: the writer's thread writes, the windows read.
class Database {
public:
    enum class Opened { Ok, Damaged, TooNew, Failed };

    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating) the file and brings its layout to the current version. Damaged: the file is not a
    // database, or its layout cannot be read; TooNew: a later program's layout.
    Opened open(const QString& path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }
    QString lastError() const;

    // Runs statements without results; false on an error.
    bool exec(const char* sql);
    qint64 scalar(const char* sql);

    // ---- reading
    // count lines of the conversation before line beforeId (0: the newest), oldest first.
    QList<Line> linesBefore(Kind kind, const QByteArray& conversation, qint64 beforeId, int count);
    // The line id and up to count lines of its conversation on either side, oldest first.
    QList<Line> linesAround(qint64 id, int count);
    QList<Conversation> conversations();
    // Lines whose text holds every word of an FTS5 query, newest first.
    QList<Line> search(const QString& ftsQuery, int limit);
    qint64 maxId();

private:
    sqlite3* m_db = nullptr;
};

// Reads one line from a statement whose columns are kLineColumns.
Line lineFromRow(const Statement& s);
extern const char kLineColumns[];

} // namespace korvex::history
