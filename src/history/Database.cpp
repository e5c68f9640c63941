#include "history/Database.h"

#include "history/Schema.h"

#include <QFile>
#include <sqlite3.h>

namespace korvex::history {

Statement::Statement(sqlite3* db, const char* sql) {
    if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void Statement::bind(int n, qint64 value) {
    sqlite3_bind_int64(m_stmt, n, value);
}

void Statement::bind(int n, const QByteArray& blob) {
    sqlite3_bind_blob(m_stmt, n, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
}

void Statement::bindText(int n, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(m_stmt, n, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bindName(int n, const QByteArray& name) {
    sqlite3_bind_text(m_stmt, n, name.constData(), int(name.size()), SQLITE_TRANSIENT);
}

int Statement::step() {
    return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE;
}

qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

QByteArray Statement::blob(int column) const {
    const void* data = sqlite3_column_blob(m_stmt, column);
    return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_stmt, column));
}

QString Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

const char kLineColumns[] = "l.id, l.kind, l.conv, l.grp, l.sender, l.at, l.outgoing, l.state, l.html, l.text, "
                            "l.pictures";

Line lineFromRow(const Statement& s) {
    Line line;
    line.id = s.integer(0);
    line.kind = s.integer(1) == 1 ? Kind::Room : Kind::Private;
    line.conversation = s.blob(2);
    line.group = s.blob(3);
    line.sender = s.blob(4);
    line.atMs = s.integer(5);
    line.outgoing = s.integer(6) != 0;
    line.delivery = Delivery(std::clamp<qint64>(s.integer(7), 0, 3));
    line.html = s.blob(8);
    line.text = s.text(9);
    const QString pictures = s.text(10);
    if (!pictures.isEmpty()) line.pictures = pictures.split(u'\n');
    return line;
}

Database::~Database() {
    close();
}

void Database::close() {
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

QString Database::lastError() const {
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

bool Database::exec(const char* sql) {
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

qint64 Database::scalar(const char* sql) {
    Statement s(m_db, sql);
    return s.step() == SQLITE_ROW ? s.integer(0) : -1;
}

Database::Opened Database::open(const QString& path) {
    close();
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        close();
        return Opened::Failed;
    }
    // A writer and the windows' reader work at once (write-ahead log); a waiting one tries for 5 s before it
    // gives up. Deleted lines are overwritten in the file, not only unlinked: "deleted" means gone.
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_extended_result_codes(m_db, 0);
    int version = -1;
    {
        Statement s(m_db, "PRAGMA user_version");
        const int rc = s.step();
        if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) {
            close();
            return Opened::Damaged;
        }
        if (rc != SQLITE_ROW) {
            close();
            return Opened::Failed;
        }
        version = int(s.integer(0));
    }
    // Reading the layout touches every page of the schema: a damaged one shows here.
    {
        Statement s(m_db, "SELECT count(*) FROM sqlite_master");
        const int rc = s.step();
        if (rc != SQLITE_ROW) {
            const bool damaged = rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
            close();
            return damaged ? Opened::Damaged : Opened::Failed;
        }
        if (version == 0 && s.integer(0) > 0) { // tables of something else, not a history
            close();
            return Opened::Damaged;
        }
    }
    if (version > kSchemaVersion) {
        close();
        return Opened::TooNew;
    }
    const int rc = sqlite3_exec(m_db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                                      "PRAGMA secure_delete = ON; PRAGMA foreign_keys = OFF",
                                nullptr, nullptr, nullptr);
    if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
        close();
        return Opened::Damaged;
    }
    if (!migrate(m_db, version)) {
        const int err = sqlite3_errcode(m_db);
        close();
        return err == SQLITE_CORRUPT || err == SQLITE_NOTADB ? Opened::Damaged : Opened::Failed;
    }
    return Opened::Ok;
}

QList<Line> Database::linesBefore(Kind kind, const QByteArray& conversation, qint64 beforeId, int count) {
    QList<Line> lines;
    const QByteArray sql = QByteArray("SELECT ") + kLineColumns +
                           " FROM lines l WHERE l.kind = ?1 AND l.conv = ?2 AND l.id < ?3 ORDER BY l.id DESC LIMIT ?4";
    Statement s(m_db, sql.constData());
    s.bind(1, qint64(kind));
    s.bindName(2, conversation);
    s.bind(3, beforeId > 0 ? beforeId : std::numeric_limits<qint64>::max());
    s.bind(4, qint64(count));
    while (s.step() == SQLITE_ROW)
        lines.prepend(lineFromRow(s));
    return lines;
}

QList<Line> Database::linesAround(qint64 id, int count) {
    Statement which(m_db, "SELECT kind, conv FROM lines WHERE id = ?1");
    which.bind(1, id);
    if (which.step() != SQLITE_ROW) return {};
    const Kind kind = which.integer(0) == 1 ? Kind::Room : Kind::Private;
    const QByteArray conversation = which.blob(1);
    QList<Line> lines = linesBefore(kind, conversation, id + 1, count + 1);
    const QByteArray sql = QByteArray("SELECT ") + kLineColumns +
                           " FROM lines l WHERE l.kind = ?1 AND l.conv = ?2 AND l.id > ?3 ORDER BY l.id LIMIT ?4";
    Statement after(m_db, sql.constData());
    after.bind(1, qint64(kind));
    after.bindName(2, conversation);
    after.bind(3, id);
    after.bind(4, qint64(count));
    while (after.step() == SQLITE_ROW)
        lines.append(lineFromRow(after));
    return lines;
}

QList<Conversation> Database::conversations() {
    QList<Conversation> list;
    Statement s(m_db, "SELECT kind, conv, grp, last_id FROM conversations ORDER BY last_id DESC");
    while (s.step() == SQLITE_ROW) {
        Conversation c;
        c.kind = s.integer(0) == 1 ? Kind::Room : Kind::Private;
        c.name = s.blob(1);
        c.group = s.blob(2);
        c.lastId = s.integer(3);
        list.append(c);
    }
    return list;
}

QList<Line> Database::search(const QString& ftsQuery, int limit) {
    QList<Line> lines;
    if (ftsQuery.isEmpty()) return lines;
    // The index hands out its matches newest first and stops at the limit; only those rows are then read.
    const QByteArray sql = QByteArray("WITH hits AS (SELECT rowid FROM lines_fts WHERE lines_fts MATCH ?1 "
                                      "ORDER BY rowid DESC LIMIT ?2) SELECT ") +
                           kLineColumns + " FROM hits JOIN lines l ON l.id = hits.rowid ORDER BY l.id DESC";
    Statement s(m_db, sql.constData());
    s.bindText(1, ftsQuery);
    s.bind(2, qint64(limit));
    while (s.step() == SQLITE_ROW)
        lines.append(lineFromRow(s));
    return lines;
}

qint64 Database::maxId() {
    return std::max<qint64>(0, scalar("SELECT coalesce(max(id), 0) FROM lines"));
}

} // namespace korvex::history
