/*
 * Serves the advertisement store through two AdDatabase objects. A reader is built at creation
 * from the INI's client account, and a writer is opened only when first needed, with the
 * administrator's account. loadAddress passes the reader's answer to the caller only on success; a
 * failure is logged and shown as a warning dialog instead. sendPopup goes through withWriter,
 * which hands its callback either the existing writer or null right away, or first finds a
 * password and builds the writer. Every outcome reaches the user through session dialogs.
 */
#include "admin/AdvertisementDatabaseStore.h"

#include "adverts/AdDatabase.h"
#include "session/Dialogs.h"
#include "session/PasswordKeyring.h"

#include <QDebug>
#include <QPointer>
#include <QSettings>

namespace korvex::admin {

using session::DialogKind;
using session::showMessage;

std::unique_ptr<AdvertisementDatabaseStore>
AdvertisementDatabaseStore::fromIni(const QString& iniPath, std::unique_ptr<session::PasswordKeyring> keyring) {
    const adverts::AdDatabaseSettings reader = adverts::AdDatabaseSettings::fromIni(iniPath);
    // Without host and database no store is made, and the keyring passed in is destroyed with its
    // unique_ptr.
    if (!reader.configured()) return nullptr;
    // Plain new, because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<AdvertisementDatabaseStore> store(new AdvertisementDatabaseStore);
    store->m_iniPath = iniPath;
    // AdminUser is read separately because AdDatabaseSettings carries only the client account.
    store->m_adminUser = QSettings(iniPath, QSettings::IniFormat).value("Adverts/AdminUser").toString();
    store->m_keyring = std::move(keyring);
    store->m_reader = std::make_unique<adverts::AdDatabase>(reader);
    return store;
}

AdvertisementDatabaseStore::~AdvertisementDatabaseStore() = default;

void AdvertisementDatabaseStore::loadAddress(std::function<void(const QByteArray& url)> done) {
    // On failure done is never called, so the caller gets no address at all rather than an empty
    // one.
    m_reader->loadUrl([done = std::move(done)](bool ok, const QByteArray& value) {
        if (!ok) {
            qWarning().noquote() << "advertisement address not read:" << QString::fromUtf8(value);
            showMessage(DialogKind::Warning, "The advertisement database could not be read.");
            return;
        }
        done(value);
    });
}

void AdvertisementDatabaseStore::sendPopup() {
    withWriter([](adverts::AdDatabase* writer) {
        if (!writer) {
            showMessage(DialogKind::Warning,
                        "No database account to switch the advertisement with: set AdminUser in [Adverts].");
            return;
        }
        writer->toggleFlag([](bool ok, const QByteArray& value) {
            // value is the flag just written, so the user sees, for example, "Advertisement popup
            // ON".
            if (ok) return showMessage(DialogKind::Information, "Advertisement popup " + QString(value));
            qWarning().noquote() << "advertisement popup not switched:" << QString::fromUtf8(value);
            showMessage(DialogKind::Warning, "The advertisement database could not be changed.");
        });
    });
}

// The writer is made on first use: the keyring answers asynchronously, and only administrators ever ask.
void AdvertisementDatabaseStore::withWriter(std::function<void(adverts::AdDatabase*)> then) {
    // Runs the callback at once, either with the writer already made or with null when no
    // AdminUser is set; null leads to sendPopup's warning.
    if (m_writer || m_adminUser.isEmpty()) return then(m_writer.get());
    // The keyring may answer after this store is gone; the QPointer turns that late answer into
    // nothing.
    QPointer<AdvertisementDatabaseStore> self(this);
    auto open = [self, then](const QByteArray& password) {
        if (!self) return;
        // Host, port and database are re-read from the INI when the writer opens; only user and
        // password are replaced.
        adverts::AdDatabaseSettings writer = adverts::AdDatabaseSettings::fromIni(self->m_iniPath);
        writer.user = self->m_adminUser;
        writer.password = QString::fromUtf8(password);
        self->m_writer = std::make_unique<adverts::AdDatabase>(writer);
        then(self->m_writer.get());
    };
    // The INI password is read every time, because it is used both without a keyring and when the
    // keyring returns an empty entry.
    const QByteArray fallback =
        QSettings(m_iniPath, QSettings::IniFormat).value("Adverts/AdminPassword").toString().toUtf8();
    if (!m_keyring || !m_keyring->available()) return open(fallback);
    // The keyring entry is named after the admin user, for example "Adverts/<AdminUser>".
    m_keyring->fetch("Adverts/" + m_adminUser.toUtf8(), [open, fallback](const QByteArray& password) {
        open(password.isEmpty() ? fallback : password);
    });
}

} // namespace korvex::admin
