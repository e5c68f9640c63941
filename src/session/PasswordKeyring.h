#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

namespace korvex::session {

// Where saved passwords go instead of the password column of Data/user.dbf when the desktop has a keyring.
// Every call answers later, from the event loop (the keyring may ask the user to unlock it).
class PasswordKeyring {
public:
    virtual ~PasswordKeyring() = default;
    // The keyring can be used now.
    virtual bool available() const = 0;
    // done(false): the keyring refused; the caller keeps the password as it would without one.
    virtual void store(const QByteArray& name, const QByteArray& password,
                       std::function<void(bool)> done) = 0;
    // done(password), empty when there is none.
    virtual void fetch(const QByteArray& name, std::function<void(QByteArray)> done) = 0;
    virtual void erase(const QByteArray& name) = 0;
};

// The desktop's Secret Service (GNOME Keyring, KWallet...) on the session bus, through QtKeychain; the
// passwords are stored under the service name "Korvex" with the account name as key. Not available when the
// bus has no Secret Service.
std::unique_ptr<PasswordKeyring> makeDesktopKeyring();

} // namespace korvex::session
