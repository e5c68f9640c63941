#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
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
    // Updates the password of a saved name (compared without case) or adds the account.
    void save(const QByteArray& name, const QByteArray& password, const QByteArray& email);
    QList<Account> list() const;
    std::optional<Account> find(const QByteArray& name) const; // exact

private:
    const ProgramSettings& m_settings;
};

} // namespace korvex::session
