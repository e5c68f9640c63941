/*
 * Writes the notice address into the external advert database's banner table. Each call opens a
 * fresh, uniquely named MySQL connection from settings copied out of ServerConfig at construction.
 * The update touches only the ADBANNER row. When it changes nothing, a count query decides whether
 * the row must be inserted.
 */
#include "AdvertTable.h"

#include "Config.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace korvex::server {

AdvertTable::AdvertTable(const ServerConfig& config)
    : m_host(config.advertHost), m_database(config.advertDatabase), m_user(config.advertUser),
      m_password(config.advertPassword), m_port(config.advertPort) {}

bool AdvertTable::setUrl(const QByteArray& url, QString* error) {
    // The atomic counter gives every call its own connection name, so calls that overlap do not
    // share or remove each other's registered connection.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("korvex-adverts-%1").arg(++serial);
    bool ok = false;
    {
        // The QSqlDatabase handle and its queries live in this inner block so they are destroyed
        // before removeDatabase below, which Qt needs to release the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(m_host);
        db.setPort(m_port);
        db.setDatabaseName(m_database);
        db.setUserName(m_user);
        db.setPassword(m_password);
        db.setConnectOptions(QStringLiteral(
            "MYSQL_OPT_CONNECT_TIMEOUT=3;MYSQL_OPT_READ_TIMEOUT=3;MYSQL_OPT_WRITE_TIMEOUT=3"));
        if (!db.open()) {
            if (error) *error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // Only the notice's own row changes; its popup flag keeps its value.
            q.prepare(QStringLiteral("UPDATE banner SET url = ? WHERE name = 'ADBANNER'"));
            q.addBindValue(QString::fromLatin1(url));
            ok = q.exec();
            QString failure = ok ? QString() : q.lastError().text();
            // Zero affected rows may also mean the row already held this url, so the count tells
            // an unchanged row from a missing one before inserting.
            if (ok && q.numRowsAffected() == 0) {
                QSqlQuery check(db);
                check.prepare(QStringLiteral("SELECT COUNT(*) FROM banner WHERE name = 'ADBANNER'"));
                if (check.exec() && check.next() && check.value(0).toInt() == 0) {
                    QSqlQuery insert(db);
                    insert.prepare(
                        QStringLiteral("INSERT INTO banner (name, url, ClickURL) VALUES ('ADBANNER', ?, 'OFF')"));
                    insert.addBindValue(QString::fromLatin1(url));
                    ok = insert.exec();
                    if (!ok) failure = insert.lastError().text();
                }
            }
            // failure holds the text of whichever statement failed last; a failed count query
            // leaves ok true and reports nothing.
            if (!ok && error) *error = failure;
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace korvex::server
