#pragma once

#include <QByteArray>
#include <QString>

namespace korvex::server {

struct ServerConfig;

// The advertisement table the clients' notice window reads (a MySQL/MariaDB database of its own, not the
// server's): the server writes the notice's address into the "ADBANNER" row for an administrator. Each
// write opens its own short-lived connection with 3-second timeouts; an administrator's command is rare, and
// a database that does not answer must not hold the event loop for long.
class AdvertTable {
public:
    explicit AdvertTable(const ServerConfig& config);
    bool configured() const { return !m_host.isEmpty(); }
    // Stores url as the "ADBANNER" row's address (the row is created when missing). false with *error set
    // when the database cannot be reached or refuses.
    bool setUrl(const QByteArray& url, QString* error);

private:
    QString m_host, m_database, m_user, m_password;
    int m_port = 3306;
};

} // namespace korvex::server
