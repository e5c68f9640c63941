/*
 * Reads the database settings from the INI and runs the banner-table queries away from the calling
 * thread. Each AdDatabase owns its own thread and a worker object living on it, plus a connection
 * name unique to the instance. run posts a lambda to the worker. The lambda registers the QMYSQL
 * connection on first use, opens it, runs a SELECT or a SELECT followed by an UPDATE, and queues
 * the answer back to this object's thread. There the answer lowers m_pending and calls the
 * callback. The destructor closes and removes the connection on the worker before the thread
 * stops.
 */
#include "adverts/AdDatabase.h"

#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace korvex::adverts {

AdDatabaseSettings AdDatabaseSettings::fromIni(const QString& path) {
    QSettings ini(path, QSettings::IniFormat);
    AdDatabaseSettings s;
    // Host and database are trimmed, but user and password are taken exactly as written.
    s.host = ini.value("Adverts/Host").toString().trimmed();
    s.port = ini.value("Adverts/Port", 3306).toInt();
    // A missing or out-of-range port, such as 0 or 70000, falls back to 3306; text that is not a
    // number reads as 0 and also falls back.
    if (s.port <= 0 || s.port > 65535) s.port = 3306;
    s.database = ini.value("Adverts/Database").toString().trimmed();
    s.user = ini.value("Adverts/User").toString();
    s.password = ini.value("Adverts/Password").toString();
    return s;
}

namespace {

struct Answer {
    bool ok = false;
    QByteArray value;
};

// Opens the thread's connection when it is closed; a failed query closes it so the next one reconnects.
bool ensureOpen(QSqlDatabase& db, QString* error) {
    // error is written only on failure; a connection that is already open is reused as it is.
    if (db.isOpen()) return true;
    if (db.open()) return true;
    *error = db.lastError().text();
    return false;
}

Answer select(QSqlDatabase& db, const char* column, QString* error) {
    QSqlQuery q(db);
    // The column name is pasted into the SQL, so callers pass only fixed names ("url",
    // "ClickURL").
    if (!q.exec(QStringLiteral("SELECT %1 FROM banner WHERE name = 'ADBANNER'").arg(QLatin1String(column)))) {
        *error = q.lastError().text();
        return {};
    }
    // A missing row still counts as success, with an empty value; the text is turned into bytes as
    // Latin-1.
    return {true, q.next() ? q.value(0).toString().toLatin1() : QByteArray()};
}

} // namespace

AdDatabase::AdDatabase(const AdDatabaseSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings) {
    // A shared counter gives each instance its own connection name, for example
    // "korvex-adverts-1", then "-2", so two instances never share a Qt SQL connection.
    static std::atomic<int> serial{0};
    m_connection = QStringLiteral("korvex-adverts-%1").arg(++serial);
    // The worker has no parent, so that it can be moved to the thread; it is deleted by hand at
    // the end of the destructor.
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName("adverts-db");
    m_thread.start();
}

AdDatabase::~AdDatabase() {
    const QString name = m_connection;
    // The connection belongs to the worker thread: it is closed and removed there, after the queries asked
    // before (each ends within its timeouts).
    QMetaObject::invokeMethod(
        m_worker,
        [name] {
            { QSqlDatabase::database(name, false).close(); }
            QSqlDatabase::removeDatabase(name);
        },
        Qt::BlockingQueuedConnection);
    // The thread is stopped and joined before the worker is deleted, so the worker is never
    // destroyed while its thread still runs.
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void AdDatabase::loadUrl(Result done) {
    run(Op::Url, std::move(done));
}

void AdDatabase::readFlag(Result done) {
    run(Op::Flag, std::move(done));
}

void AdDatabase::toggleFlag(Result done) {
    run(Op::Toggle, std::move(done));
}

void AdDatabase::run(Op op, Result done) {
    // Raised here and lowered in the reply, both on the calling thread, so no atomic is needed.
    ++m_pending;
    // The settings and name are copied so the worker thread never reads this object's members.
    const AdDatabaseSettings s = m_settings;
    const QString name = m_connection;
    QMetaObject::invokeMethod(
        m_worker,
        [this, op, s, name, done = std::move(done)]() mutable {
            // The connection is created on the worker thread, because a Qt SQL connection may be
            // used only from the thread that made it.
            if (!QSqlDatabase::contains(name)) {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
                db.setHostName(s.host);
                db.setPort(s.port);
                db.setDatabaseName(s.database);
                db.setUserName(s.user);
                db.setPassword(s.password);
                // One value fills all three options; with the default of 3 each becomes "=3".
                const QString t = QString::number(s.timeoutSeconds);
                db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%1;"
                                                    "MYSQL_OPT_WRITE_TIMEOUT=%1")
                                         .arg(t));
            }
            QSqlDatabase db = QSqlDatabase::database(name, false);
            QString error;
            Answer a;
            if (ensureOpen(db, &error)) {
                if (op == Op::Url) {
                    a = select(db, "url", &error);
                } else {
                    a = select(db, "ClickURL", &error);
                    if (a.ok && op == Op::Toggle) {
                        // Only the notice's row: other rows of the table are none of this button's business.
                        const QByteArray next = a.value == "ON" ? "OFF" : "ON";
                        QSqlQuery q(db);
                        q.prepare(QStringLiteral("UPDATE banner SET ClickURL = ? WHERE name = 'ADBANNER'"));
                        q.addBindValue(QString::fromLatin1(next));
                        a = q.exec() ? Answer{true, next} : Answer{};
                        if (!a.ok) error = q.lastError().text();
                    }
                }
                // Any failed step closes the connection, so the next run reconnects through
                // ensureOpen.
                if (!a.ok) db.close();
            }
            // On failure the caller receives the error text as the value.
            if (!a.ok) a.value = error.toUtf8();
            // Queued to this object's thread, so callbacks run there and in the order the queries
            // finished on the single worker.
            QMetaObject::invokeMethod(
                this,
                [this, a, done = std::move(done)] {
                    --m_pending;
                    // An empty Result is allowed; only the pending count changes.
                    if (done) done(a.ok, a.value);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace korvex::adverts
