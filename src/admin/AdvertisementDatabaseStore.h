#pragma once

#include "admin/AdminConsole.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace korvex::session {
class PasswordKeyring;
}
namespace korvex::adverts {
class AdDatabase;
}

namespace korvex::admin {

// The console's "Get URL" and "Send Popup" on the advertisement table. "Get URL" reads with the clients'
// account of [Adverts]; "Send Popup" writes, so it uses the administrator's own database account: [Adverts]
// AdminUser, whose password is the keyring's entry "Adverts/<AdminUser>" (on a machine without a keyring,
// [Adverts] AdminPassword). Without AdminUser the popup button reports that it has no account to write with.
class AdvertisementDatabaseStore : public QObject, public AdvertisementStore {
    Q_OBJECT
public:
    // Null when korvex.ini names no advertisement database.
    static std::unique_ptr<AdvertisementDatabaseStore> fromIni(const QString& iniPath,
                                                               std::unique_ptr<session::PasswordKeyring> keyring);
    ~AdvertisementDatabaseStore() override;

    void loadAddress(std::function<void(const QByteArray& url)> done) override;
    void sendPopup() override;

private:
    AdvertisementDatabaseStore() = default;
    void withWriter(std::function<void(adverts::AdDatabase*)> then);

    QString m_iniPath;
    QString m_adminUser;
    std::unique_ptr<session::PasswordKeyring> m_keyring;
    std::unique_ptr<adverts::AdDatabase> m_reader;
    std::unique_ptr<adverts::AdDatabase> m_writer;
};

} // namespace korvex::admin
