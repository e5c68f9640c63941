#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>

namespace korvex::adverts {

// Where the advertisement table lives and who reads it. Nothing is compiled in: clients get a reader account
// that may only SELECT the table, the console's "Send Popup" the administrator's own account.
struct AdDatabaseSettings {
    QString host;
    int port = 3306;
    QString database, user, password;
    // Connect, read and write timeouts of each query: an unreachable database costs a worker thread this
    // long, never the windows.
    int timeoutSeconds = 3;
    bool configured() const { return !host.isEmpty() && !database.isEmpty(); }
    // [Adverts] Host, Port, Database, User, Password of an INI file (korvex.ini).
    static AdDatabaseSettings fromIni(const QString& path);
};

// The "banner" table of the notice through Qt SQL's MySQL driver, every query on a worker thread of its own;
// answers come back on the thread that asked, in the order asked. The row used is always "ADBANNER".
class AdDatabase : public QObject {
    Q_OBJECT
public:
    // ok false: the database could not be reached or refused; value is then the error text.
    using Result = std::function<void(bool ok, const QByteArray& value)>;

    explicit AdDatabase(const AdDatabaseSettings& settings, QObject* parent = nullptr);
    ~AdDatabase() override;

    // The notice's page address ("url" of the row; empty without a row).
    void loadUrl(Result done);
    // The popup flag ("ClickURL" of the row: "ON"/"OFF"; empty without a row).
    void readFlag(Result done);
    // "Send Popup": reads the flag and writes the other value ("ON" unless it was "ON") into the "ADBANNER"
    // row only; the result is the value written.
    void toggleFlag(Result done);
    // Queries asked for and not answered yet.
    int pending() const { return m_pending; }

private:
    enum class Op { Url, Flag, Toggle };
    void run(Op op, Result done);

    AdDatabaseSettings m_settings;
    QString m_connection;
    QThread m_thread;
    QObject* m_worker = nullptr; // lives on m_thread
    int m_pending = 0;
};

} // namespace korvex::adverts
