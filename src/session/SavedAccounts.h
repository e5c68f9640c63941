#pragma once

#include "session/PasswordKeyring.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace korvex::session {

class ProgramSettings;

// The accounts saved on this computer, the dBASE table Data/user.dbf of the program folder.
class SavedAccounts {
public:
    explicit SavedAccounts(const ProgramSettings& settings) : m_settings(settings) {}

    struct Account {
        QByteArray name, pass, email;
    };
    QString path() const;
    // Creates an empty table when there is none.
    void ensureTable();
    // Updates the password of a saved name (compared without case) or adds the account. With a usable
    // keyring the password goes there and the table's password column stays empty (also when it held one);
    // if the keyring refuses it, the table keeps it as without a keyring.
    void save(const QByteArray& name, const QByteArray& password, const QByteArray& email);
    // The saved password of the name: the table's, else the keyring's; done runs at once or, for the keyring,
    // later. Empty when there is none.
    void fetchPassword(const QByteArray& name, std::function<void(QByteArray)> done) const;
    // A keyring that can be used now.
    bool usesKeyring() const { return keyring && keyring->available(); }
    std::shared_ptr<PasswordKeyring> keyring;
    QList<Account> list() const;
    std::optional<Account> find(const QByteArray& name) const; // exact

private:
    void writeRow(const QByteArray& name, const QByteArray& password, const QByteArray& email);
    const ProgramSettings& m_settings;
};

} // namespace korvex::session
