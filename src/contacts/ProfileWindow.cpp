/*
 * Shows and edits a user's profile in one window with two stacked pages: index 0 holds read-only
 * labels and index 1 holds the edit form. fillFromReply reuses the single window kept in
 * ui().profileWindow and chooses the page from whether the profile is one's own or the viewer is
 * an administrator. It also switches the window into a forced password change. okClicked validates
 * the form, sends SetInfo when connected and closes. closeEvent ends the program while a forced
 * change is still pending.
 */
#include "contacts/ProfileWindow.h"

#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "formats/LineFile.h"
#include "net/AccountRules.h"
#include "net/FramedConnection.h"
#include "net/Protocol.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Skin.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace korvex::contacts {

using session::DialogKind;
using session::fromAnsi;
using session::toAnsi;

ProfileWindow::ProfileWindow(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx) {
    // Closing destroys the window. fillFromReply builds a new one whenever ui().profileWindow
    // holds none.
    setAttribute(Qt::WA_DeleteOnClose);
    pages = new QStackedWidget(this);

    auto* view = new QWidget(pages);
    auto* vf = new QFormLayout(view);
    viewName = new QLabel(view);
    viewCountry = new QLabel(view);
    viewGender = new QLabel(view);
    viewAge = new QLabel(view);
    vf->addRow("Name:", viewName);
    vf->addRow("Country:", viewCountry);
    vf->addRow("Gender:", viewGender);
    vf->addRow("Age:", viewAge);
    viewOk = new QPushButton("OK", view);
    vf->addRow(viewOk);
    connect(viewOk, &QPushButton::clicked, this, &QWidget::close);

    auto* edit = new QWidget(pages);
    auto* ef = new QFormLayout(edit);
    nameEdit = new QLineEdit(edit);
    countryBox = new QComboBox(edit);
    genderBox = new QComboBox(edit);
    // The empty first item stands for "not given". fillFromReply's findText on an empty gender
    // lands on it.
    genderBox->addItems({"", "Male", "Female"});
    ageEdit = new QLineEdit(edit);
    passwordLabel = new QLabel("Password:", edit);
    passwordEdit = new QLineEdit(edit);
    passwordEdit->setEchoMode(QLineEdit::Password);
    confirmEdit = new QLineEdit(edit);
    confirmEdit->setEchoMode(QLineEdit::Password);
    allowAnyone = new QRadioButton("Allow anyone to contact me", edit);
    onlyContacts = new QRadioButton("Only allow users on my contact list to contact me", edit);
    allowAnyone->setChecked(true);
    editOk = new QPushButton("OK", edit);
    ef->addRow("Name:", nameEdit);
    ef->addRow("Country:", countryBox);
    ef->addRow("Gender:", genderBox);
    ef->addRow("Age:", ageEdit);
    ef->addRow(passwordLabel, passwordEdit);
    ef->addRow("Confirm Password:", confirmEdit);
    ef->addRow("Private Messages:", allowAnyone);
    ef->addRow("", onlyContacts);
    ef->addRow(editOk);
    // okClicked closes the window only after every check passes; a failed check leaves it open.
    connect(editOk, &QPushButton::clicked, this, &ProfileWindow::okClicked);

    // The insertion order fixes the page indices (0 is view, 1 is edit), which editLayout and
    // fillFromReply rely on.
    pages->addWidget(view);
    pages->addWidget(edit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    // Registers this as the one profile window, which fillFromReply looks up before creating
    // another.
    ui().profileWindow = this;
}

bool ProfileWindow::editLayout() const {
    return pages->currentIndex() == 1;
}

void ProfileWindow::fillCountries() {
    // Cleared first so that refilling a reused window does not add the countries a second time.
    countryBox->clear();
    // A profile without a country keeps none: the empty first entry, never the table's first country.
    countryBox->addItem(QString());
    for (const QByteArray& name : m_ctx.countryTable.columnValues("Name"))
        countryBox->addItem(fromAnsi(name));
}

ProfileWindow* ProfileWindow::fillFromReply(session::ClientContext& ctx, net::toClient::RGetInfo::View cmd) {
    ProfileWindow* f = ui().profileWindow;
    if (!f) f = new ProfileWindow(ctx);
    const QByteArray nick = cmd[net::toClient::RGetInfo::Nick];
    f->setWindowTitle(fromAnsi(nick));
    f->target = nick;
    // Only the exact text "Y" counts as a demand; any other value means no forced change.
    const bool forcedFlag = cmd[net::toClient::RGetInfo::MustChangePassword] == "Y";
    f->fillCountries();
    // A forced reply is shown further down, after its fields are set, and only from the branches
    // that handle it.
    if (!forcedFlag) {
        f->show();
        shell::applySkin(f, ctx);
    }
    // "M" and "F" are the two genders the server stores; anything else is "not given" and shows as nothing.
    const QByteArray sex = cmd[net::toClient::RGetInfo::Sex];
    const QString gender = sex == "M" ? "Male" : sex == "F" ? "Female" : QString();
    // An age of 0 is how the server stores "not given".
    const QString age = formats::safeNumber(cmd[net::toClient::RGetInfo::Age]) == 0
                            ? QString()
                            : fromAnsi(cmd[net::toClient::RGetInfo::Age]);
    const bool admin = ctx.state.accountType == session::AccountType::Administrator;
    const bool own = nick == ctx.state.ownNick;
    // Everyone else gets the read-only page. Only the owner or an administrator reaches the edit
    // form.
    if (!own && !admin) {
        f->pages->setCurrentIndex(0);
        f->viewName->setText(fromAnsi(nick));
        f->viewCountry->setText(fromAnsi(countryName(ctx, cmd[net::toClient::RGetInfo::Country])));
        f->viewGender->setText(gender);
        f->viewAge->setText(age);
        return f;
    }
    f->pages->setCurrentIndex(1);
    f->nameEdit->setText(fromAnsi(nick));
    // Only administrators may change the name; the owner sees it greyed out.
    f->nameEdit->setEnabled(admin);
    // Found by name as the contact list finds it, so "4" and "004" name the same country.
    const QByteArray country = countryName(ctx, cmd[net::toClient::RGetInfo::Country]);
    // An empty or unknown country yields -1, and the next line turns that into entry 0, the empty
    // "no country" item.
    const int countryIndex = country.isEmpty() ? -1 : f->countryBox->findText(fromAnsi(country));
    f->countryBox->setCurrentIndex(countryIndex < 0 ? 0 : countryIndex);
    // findText gives -1 for any gender not in the box, and std::max maps that to the empty item.
    f->genderBox->setCurrentIndex(std::max(0, f->genderBox->findText(gender)));
    f->ageEdit->setText(age);
    // Someone else's profile starts without a password: the administrator's own password must never be sent
    // as that user's new one. An empty password then means "unchanged".
    const QString password = own ? fromAnsi(ctx.state.ownPassword) : QString();
    f->passwordEdit->setText(password);
    f->confirmEdit->setText(password);
    (cmd[net::toClient::RGetInfo::Privacy] == "0" ? f->allowAnyone : f->onlyContacts)->setChecked(true);
    // The owner's forced change clears the prefilled password so that a new one has to be typed.
    // The window then becomes application modal, so nothing else can be used until it closes.
    if (forcedFlag && own) {
        f->m_forced = true;
        session::showMessage(DialogKind::Information,
                             "For security reasons your password MUST be changed now. "
                             "Please enter a new password to continue.");
        f->passwordEdit->clear();
        f->confirmEdit->clear();
        f->passwordLabel->setText("New Password:");
        f->setWindowModality(Qt::ApplicationModal);
        f->show();
        shell::applySkin(f, ctx);
    } else if (forcedFlag) {
        f->show();
    }
    return f;
}

void ProfileWindow::okClicked() {
    const QByteArray name = toAnsi(nameEdit->text());
    const QByteArray password = toAnsi(passwordEdit->text());
    const bool own = target == m_ctx.state.ownNick;
    // The password may stay unchanged only on someone else's profile with both fields empty. On
    // one's own profile a password is always required.
    const bool keepPassword = !own && password.isEmpty() && confirmEdit->text().isEmpty();
    if (name.isEmpty()) {
        session::dialogs().ask(DialogKind::Information,
                               session::langText(session::TextId::NameOrPasswordMissing));
        return;
    }
    if (!keepPassword) {
        if (password.isEmpty()) {
            session::dialogs().ask(DialogKind::Information,
                                   session::langText(session::TextId::NameOrPasswordMissing));
            return;
        }
        if (passwordEdit->text() != confirmEdit->text()) {
            session::dialogs().ask(DialogKind::Warning, "Passwords do not match.");
            return;
        }
        // The length is counted after trimming, but the untrimmed text is sent. For example, " abc
        // " trims to 3 bytes and is refused, while "ab cd" has 5 and passes.
        if (password.trimmed().size() <= 4) {
            session::dialogs().ask(DialogKind::Warning, "Password must be at least 5 characters in length.");
            return;
        }
        // During a forced change the new password is compared with the stored one, so retyping the
        // old password is refused.
        if (m_forced && password == m_ctx.state.ownPassword) {
            session::dialogs().ask(DialogKind::Warning,
                                   "New password must be different to previous password.");
            return;
        }
    }
    const QByteArray age = toAnsi(ageEdit->text().trimmed());
    if (!net::isValidAgeText(age)) {
        session::dialogs().ask(DialogKind::Warning, "Please enter a valid age (a number from 1 to 150).");
        ageEdit->setFocus();
        return;
    }
    // The shown country name is turned back into the server's code. The empty first entry passes
    // an empty name.
    const QByteArray country = countryCode(m_ctx, toAnsi(countryBox->currentText()));
    const QByteArray gender = toAnsi(genderBox->currentText());
    const QByteArray privacy = onlyContacts->isChecked() ? "1" : "0";
    if (m_ctx.connection.active()) {
        using namespace net::toServer;
        // One's own profile goes under ownNick and carries the forced-change flag. Another user's
        // profile goes under target and has no such flag.
        if (own)
            m_ctx.connection.sendCommandText(
                net::buildCommand(SetInfo::Nick(m_ctx.state.ownNick), SetInfo::Name(name), SetInfo::Country(country),
                                  SetInfo::Gender(gender), SetInfo::Age(age), SetInfo::Password(password),
                                  SetInfo::ContactsOnly(privacy),
                                  SetInfo::ForcedChange(m_forced ? QByteArray("Y") : QByteArray("N"))));
        else
            m_ctx.connection.sendCommandText(net::buildCommand(SetInfo::Nick(target), SetInfo::Name(name),
                                                   SetInfo::Country(country), SetInfo::Gender(gender),
                                                   SetInfo::Age(age), SetInfo::Password(password),
                                                   SetInfo::ContactsOnly(privacy)));
    }
    // m_forced must be cleared before close(), or closeEvent would treat this successful change as
    // a refusal and end the program. When passwords are saved, the new one is stored for the own
    // account.
    if (m_forced) {
        if (m_ctx.settings.savePassword) m_ctx.accounts.save(m_ctx.state.ownNick, password, {});
        m_forced = false;
    }
    close();
}

void ProfileWindow::keyPressEvent(QKeyEvent* event) {
    // Esc leaves without saving, as the close button does (for a forced change that still ends the program).
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProfileWindow::closeEvent(QCloseEvent* event) {
    // Any close while the change is pending, Esc included, shows the warning and then calls the
    // terminate hook, if one is set.
    if (m_forced) {
        session::dialogs().ask(DialogKind::Warning,
                               "Your password was not changed - this application will terminate");
        if (ui().terminate) ui().terminate();
    }
    QWidget::closeEvent(event);
}

} // namespace korvex::contacts
