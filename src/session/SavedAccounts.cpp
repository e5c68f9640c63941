/*
 * Reads and writes the saved accounts in the dBASE table Data/user.dbf, creating the table when it
 * is first needed, and splits passwords between the table and an optional keyring. Each call opens
 * the table afresh. Table errors are logged or swallowed rather than passed on, so a damaged table
 * leaves the rows as they were or gives a short list.
 */
#include "session/SavedAccounts.h"

#include "formats/Dbf.h"
#include "platform/AppPaths.h"
#include "session/ProgramSettings.h"

#include <QDebug>
#include <QFileInfo>

namespace korvex::session {

using formats::DbfField;
using formats::DbfTable;

namespace {
// The column layout given to a newly created table.
const QList<DbfField>& userFields() {
    static const QList<DbfField> fields = {{"Name", 'C', 30, 0},    {"Pass", 'C', 30, 0},
                                           {"Country", 'C', 10, 0}, {"Sex", 'C', 10, 0},
                                           {"Age", 'C', 10, 0},     {"email", 'C', 40, 0}};
    return fields;
}
} // namespace

QString SavedAccounts::path() const {
    return platform::AppPaths::pathIn(m_settings.appDir, "Data/user.dbf");
}

void SavedAccounts::ensureTable() {
    const QString file = path();
    if (QFileInfo::exists(file)) return;
    try {
        DbfTable::create(file, userFields());
    } catch (const formats::DbfError& e) {
        qWarning() << "cannot create" << file << e.what();
    }
}

void SavedAccounts::save(const QByteArray& name, const QByteArray& password, const QByteArray& email) {
    if (!usesKeyring()) {
        writeRow(name, password, email);
        return;
    }
    // The row is written without a password first, so a password left in the table from before is
    // cleared whatever the keyring then does.
    writeRow(name, {}, email);
    if (password.isEmpty()) {
        keyring->erase(name);
        return;
    }
    keyring->store(name, password, [this, name, password, email](bool stored) {
        // Only a refusal puts the password into the table; a success leaves the column empty.
        if (!stored) writeRow(name, password, email);
    });
}

void SavedAccounts::fetchPassword(const QByteArray& name, std::function<void(QByteArray)> done) const {
    const auto account = find(name);
    if (!account) {
        done({});
        return;
    }
    // A password still in the table wins over the keyring, which is asked only when the column is
    // empty.
    if (!account->pass.isEmpty() || !usesKeyring()) {
        done(account->pass);
        return;
    }
    keyring->fetch(name, std::move(done));
}

void SavedAccounts::writeRow(const QByteArray& name, const QByteArray& password, const QByteArray& email) {
    ensureTable();
    try {
        DbfTable t;
        t.open(path());
        // An existing account only gets its password updated; its email stays as it was first
        // saved.
        if (t.locate("Name", name.trimmed(), Qt::CaseInsensitive)) {
            t.setFieldValue("Pass", password);
        } else {
            t.append();
            t.setFieldValue("Name", name);
            t.setFieldValue("Pass", password);
            t.setFieldValue("email", email.toLower());
        }
        t.post();
    } catch (const formats::DbfError& e) {
        // A damaged table is left as it is rather than overwritten: it may hold other accounts.
        qWarning() << "saved accounts not updated:" << e.what();
    }
}

QList<SavedAccounts::Account> SavedAccounts::list() const {
    QList<Account> list;
    try {
        DbfTable t;
        t.open(path());
        for (t.first(); !t.eof(); t.next())
            if (!t.isDeleted())
                list.append({t.fieldValue("Name"), t.fieldValue("Pass"), t.fieldValue("email")});
    } catch (const formats::DbfError&) {
    }
    return list;
}

std::optional<SavedAccounts::Account> SavedAccounts::find(const QByteArray& name) const {
    const QByteArray wanted = name.trimmed();
    for (const Account& a : list())
        if (a.name.trimmed() == wanted) return a;
    return std::nullopt;
}

} // namespace korvex::session
