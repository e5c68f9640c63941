/*
 * Keeps account passwords in the desktop Secret Service through QtKeychain, behind the
 * PasswordKeyring interface that makeDesktopKeyring hands out. Each store, fetch and erase starts
 * one keychain job that deletes itself once finished. Store and fetch answer through their
 * callback from the job's finished signal; erase answers nothing. Whether the service is there is
 * asked of the session bus once and then remembered.
 */
#include "session/PasswordKeyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <qt6keychain/keychain.h>

namespace korvex::session {

namespace {

constexpr char kKeyringService[] = "Korvex";
constexpr char kSecretService[] = "org.freedesktop.secrets";

class DesktopKeyring : public PasswordKeyring {
public:
    // Asked of the bus at the first use, not at start-up: most starts never need a saved password.
    bool available() const override {
        if (!m_checked) {
            m_checked = true;
            const QDBusConnection bus = QDBusConnection::sessionBus();
            // A service that is not running yet but that the bus can start on demand also counts
            // as available.
            if (bus.isConnected() && bus.interface())
                m_available = bus.interface()->isServiceRegistered(kSecretService).value() ||
                              bus.interface()->activatableServiceNames().value().contains(kSecretService);
        }
        return m_available;
    }

    void store(const QByteArray& name, const QByteArray& password, std::function<void(bool)> done) override {
        auto* job = new QKeychain::WritePasswordJob(kKeyringService);
        job->setAutoDelete(true);
        job->setInsecureFallback(false); // never a plain file of its own
        // Names are trimmed and lowered, so " Bob" and "bob" use one keyring entry.
        job->setKey(QString::fromLatin1(name.trimmed().toLower()));
        job->setBinaryData(password);
        QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
            if (done) done(j->error() == QKeychain::NoError);
        });
        job->start();
    }

    void fetch(const QByteArray& name, std::function<void(QByteArray)> done) override {
        auto* job = new QKeychain::ReadPasswordJob(kKeyringService);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(QString::fromLatin1(name.trimmed().toLower()));
        QObject::connect(job, &QKeychain::Job::finished, [job, done = std::move(done)](QKeychain::Job*) {
            // Any job error, including an entry that does not exist, gives an empty password.
            if (done) done(job->error() == QKeychain::NoError ? job->binaryData() : QByteArray());
        });
        job->start();
    }

    void erase(const QByteArray& name) override {
        auto* job = new QKeychain::DeletePasswordJob(kKeyringService);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(QString::fromLatin1(name.trimmed().toLower()));
        job->start();
    }

private:
    // Mutable so that the const available() can remember the bus answer after its first call.
    mutable bool m_checked = false;
    mutable bool m_available = false;
};

} // namespace

std::unique_ptr<PasswordKeyring> makeDesktopKeyring() {
    return std::make_unique<DesktopKeyring>();
}

} // namespace korvex::session
