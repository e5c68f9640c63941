/*
 * Shows one user's profile from a server reply and sends edits back. The profile appears either as
 * read-only labels or as an editable form. FillFromReply reuses the single registered window,
 * reloads the country list and picks the page from whether the viewer owns the profile or is an
 * administrator: page 0 holds the labels, page 1 the edit fields. OkClicked validates the edit
 * page and sends a SetInfo command, whose field list differs for the own profile and for someone
 * else's. A forced password change sets m_forced, so OkClicked demands a new and different
 * password, and closing without saving terminates the program.
 */
#include "contacts/TInfoForm.h"

#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "net/AccountRules.h"
#include "net/TBBClient.h"
#include "session/Dialogs.h"
#include "session/Skin.h"
#include "session/TDM.h"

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
using session::FromAnsi;
using session::ToAnsi;

TInfoForm::TInfoForm(session::TDM& dm, QWidget* parent) : QWidget(parent, Qt::Window), m_dm(dm) {
    // Closing deletes the window, so both OK paths and Esc end its life.
    setAttribute(Qt::WA_DeleteOnClose);
    Pages = new QStackedWidget(this);

    auto* view = new QWidget(Pages);
    auto* vf = new QFormLayout(view);
    ViewName = new QLabel(view);
    ViewCountry = new QLabel(view);
    ViewGender = new QLabel(view);
    ViewAge = new QLabel(view);
    vf->addRow("Name:", ViewName);
    vf->addRow("Country:", ViewCountry);
    vf->addRow("Gender:", ViewGender);
    vf->addRow("Age:", ViewAge);
    ViewOk = new QPushButton("OK", view);
    vf->addRow(ViewOk);
    connect(ViewOk, &QPushButton::clicked, this, &QWidget::close);

    auto* edit = new QWidget(Pages);
    auto* ef = new QFormLayout(edit);
    NameEdit = new QLineEdit(edit);
    CountryBox = new QComboBox(edit);
    GenderBox = new QComboBox(edit);
    // The empty first entry stands for "not given"; a gender that findText cannot match falls back
    // to it.
    GenderBox->addItems({"", "Male", "Female"});
    AgeEdit = new QLineEdit(edit);
    // Kept as a member so a forced change can relabel it "New Password:".
    PasswordLabel = new QLabel("Password:", edit);
    PasswordEdit = new QLineEdit(edit);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    ConfirmEdit = new QLineEdit(edit);
    ConfirmEdit->setEchoMode(QLineEdit::Password);
    AllowAnyone = new QRadioButton("Allow anyone to contact me", edit);
    OnlyContacts = new QRadioButton("Only allow users on my contact list to contact me", edit);
    // Only a default for a fresh window; FillFromReply always checks one of the two buttons from
    // the reply's field 5.
    AllowAnyone->setChecked(true);
    EditOk = new QPushButton("OK", edit);
    ef->addRow("Name:", NameEdit);
    ef->addRow("Country:", CountryBox);
    ef->addRow("Gender:", GenderBox);
    ef->addRow("Age:", AgeEdit);
    ef->addRow(PasswordLabel, PasswordEdit);
    ef->addRow("Confirm Password:", ConfirmEdit);
    ef->addRow("Private Messages:", AllowAnyone);
    ef->addRow("", OnlyContacts);
    ef->addRow(EditOk);
    connect(EditOk, &QPushButton::clicked, this, &TInfoForm::OkClicked);

    // The insertion order fixes the indexes: view is 0 and edit is 1, which EditLayout and
    // FillFromReply both hard-code.
    Pages->addWidget(view);
    Pages->addWidget(edit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    // Registering here lets FillFromReply fill this window for the next reply instead of opening
    // another.
    Ui().InfoForm = this;
}

bool TInfoForm::EditLayout() const {
    return Pages->currentIndex() == 1;
}

void TInfoForm::fillCountries() {
    // Cleared first because the same window is refilled for every reply; without this the list
    // would gain a full copy each time.
    CountryBox->clear();
    // A profile without a country keeps none: the empty first entry, never the table's first country.
    CountryBox->addItem(QString());
    for (const QByteArray& name : m_dm.CountryTable.Column("Name"))
        CountryBox->addItem(FromAnsi(name));
}

TInfoForm* TInfoForm::FillFromReply(session::TDM& dm, const net::ParsedCommand& cmd) {
    TInfoForm* f = Ui().InfoForm;
    // Only one profile window exists at a time, so a later reply for another user overwrites the
    // open window's fields and Target.
    if (!f) f = new TInfoForm(dm);
    const QByteArray nick = cmd.field(1);
    f->setWindowTitle(FromAnsi(nick));
    f->Target = nick;
    // When field 6 is "Y", showing is put off until the page is filled, and for the own profile
    // until the warning has been given.
    const bool forcedFlag = cmd.field(6) == "Y";
    f->fillCountries();
    if (!forcedFlag) {
        f->show();
        session::ApplySkin(f, dm);
    }
    // "M" and "F" are the two genders the server stores; anything else is "not given" and shows as nothing.
    const QByteArray sex = cmd.field(3);
    const QString gender = sex == "M" ? "Male" : sex == "F" ? "Female" : QString();
    // An age of 0 is how the server stores "not given".
    const QString age = SafeNumber(cmd.field(4)) == 0 ? QString() : FromAnsi(cmd.field(4));
    const bool admin = dm.UserType == "3";
    const bool own = nick == dm.OwnNick;
    // Other users' profiles, without admin rights, get the label page and return early, leaving
    // every edit field and m_forced as they were.
    if (!own && !admin) {
        f->Pages->setCurrentIndex(0);
        f->ViewName->setText(FromAnsi(nick));
        f->ViewCountry->setText(FromAnsi(CountryName(dm, cmd.field(2))));
        f->ViewGender->setText(gender);
        f->ViewAge->setText(age);
        return f;
    }
    f->Pages->setCurrentIndex(1);
    f->NameEdit->setText(FromAnsi(nick));
    // Only an administrator may rename; on the own profile the name is shown but disabled.
    f->NameEdit->setEnabled(admin);
    // Found by name as the contact list finds it, so "4" and "004" name the same country.
    const QByteArray countryName = CountryName(dm, cmd.field(2));
    const int countryIndex = countryName.isEmpty() ? -1 : f->CountryBox->findText(FromAnsi(countryName));
    // No country, or one that is not in the list, selects the empty entry at index 0; for example,
    // an unknown code gives findText -1 and so index 0.
    f->CountryBox->setCurrentIndex(countryIndex < 0 ? 0 : countryIndex);
    // std::max turns a miss (-1) into the empty entry at 0.
    f->GenderBox->setCurrentIndex(std::max(0, f->GenderBox->findText(gender)));
    f->AgeEdit->setText(age);
    // Someone else's profile starts without a password: the administrator's own password must never be sent
    // as that user's new one. An empty password then means "unchanged".
    const QString password = own ? FromAnsi(dm.OwnPassword) : QString();
    f->PasswordEdit->setText(password);
    f->ConfirmEdit->setText(password);
    (cmd.field(5) == "0" ? f->AllowAnyone : f->OnlyContacts)->setChecked(true);
    if (forcedFlag && own) {
        f->m_forced = true;
        session::ShowMessage(DialogKind::Information,
                             "For security reasons your password MUST be changed now. "
                             "Please enter a new password to continue.");
        // The stored password is cleared so the old one cannot simply be confirmed; OkClicked also
        // refuses an unchanged one while m_forced holds.
        f->PasswordEdit->clear();
        f->ConfirmEdit->clear();
        f->PasswordLabel->setText("New Password:");
        // Application-modal, so the rest of the program is unusable until the password is changed
        // or the window closes.
        f->setWindowModality(Qt::ApplicationModal);
        f->show();
        session::ApplySkin(f, dm);
    } else if (forcedFlag) {
        f->show();
    }
    return f;
}

void TInfoForm::OkClicked() {
    const QByteArray name = ToAnsi(NameEdit->text());
    const QByteArray password = ToAnsi(PasswordEdit->text());
    // Ownership is worked out again from Target, so it follows the window's latest reply.
    const bool own = Target == m_dm.OwnNick;
    // Only on someone else's profile may both password fields stay empty; the command then carries
    // an empty password.
    const bool keepPassword = !own && password.isEmpty() && ConfirmEdit->text().isEmpty();
    if (name.isEmpty()) {
        session::Dialogs().Ask(DialogKind::Information, session::LangText(33));
        return;
    }
    if (!keepPassword) {
        if (password.isEmpty()) {
            session::Dialogs().Ask(DialogKind::Information, session::LangText(33));
            return;
        }
        if (PasswordEdit->text() != ConfirmEdit->text()) {
            session::Dialogs().Ask(DialogKind::Warning, "Passwords do not match.");
            return;
        }
        // The trimmed length counts: "  abcd  " trims to 4 characters and is refused, and 5 is the
        // minimum.
        if (password.trimmed().size() <= 4) {
            session::Dialogs().Ask(DialogKind::Warning, "Password must be at least 5 characters in length.");
            return;
        }
        if (m_forced && password == m_dm.OwnPassword) {
            session::Dialogs().Ask(DialogKind::Warning,
                                   "New password must be different to previous password.");
            return;
        }
    }
    // Trimmed before the check, so surrounding spaces are neither judged nor sent.
    const QByteArray age = ToAnsi(AgeEdit->text().trimmed());
    if (!net::IsValidAgeText(age)) {
        session::Dialogs().Ask(DialogKind::Warning, "Please enter a valid age (a number from 1 to 150).");
        AgeEdit->setFocus();
        return;
    }
    // The combo shows names while the command carries a code, so CountryCode maps the chosen name
    // back.
    const QByteArray country = CountryCode(m_dm, ToAnsi(CountryBox->currentText()));
    const QByteArray gender = ToAnsi(GenderBox->currentText());
    const QByteArray privacy = OnlyContacts->isChecked() ? "1" : "0";
    if (m_dm.MainClient && m_dm.MainClient->Active()) {
        // The own profile is sent under OwnNick with an eighth field, "Y" when this save answers a
        // forced change and "N" otherwise. Another user's profile goes to Target with seven
        // fields. Without an active connection nothing is sent, and the steps below still run.
        if (own)
            m_dm.SendCmd("SetInfo", {m_dm.OwnNick, name, country, gender, age, password, privacy,
                                     m_forced ? QByteArray("Y") : QByteArray("N")});
        else
            m_dm.SendCmd("SetInfo", {Target, name, country, gender, age, password, privacy});
    }
    if (m_forced) {
        // The stored account is updated only if the user chose to save passwords.
        if (m_dm.SavePassword) m_dm.SaveAccount(m_dm.OwnNick, password, {});
        // Cleared before close() so that closeEvent does not treat this save as an abandoned
        // change and terminate.
        m_forced = false;
    }
    close();
}

void TInfoForm::keyPressEvent(QKeyEvent* event) {
    // Esc leaves without saving, as the close button does (for a forced change that still ends the program).
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TInfoForm::closeEvent(QCloseEvent* event) {
    // A forced window closed in any way other than a successful OK, such as Esc or the title-bar
    // button, warns and then ends the program; the close itself still goes ahead.
    if (m_forced) {
        session::Dialogs().Ask(DialogKind::Warning,
                               "Your password was not changed - this application will terminate");
        if (Ui().Terminate) Ui().Terminate();
    }
    QWidget::closeEvent(event);
}

} // namespace korvex::contacts
