/*
 * Collects a new account, checks it against the account rules in order, and sends one "NewUser"
 * command. The nickname and password are held as pending until the data module reports the
 * server's answer. RegistrationAccepted stores the account, copies it into the logon window and
 * closes with the registered flag set. RegistrationRefused only re-enables the form. Closed
 * reports the result to the logon window, which logs on only after an acceptance.
 */
#include "session/TNewForm.h"

#include "formats/IniFile.h"
#include "net/AccountRules.h"
#include "net/TBBClient.h"
#include "session/Dialogs.h"
#include "session/Skin.h"
#include "session/TDM.h"
#include "session/TFirstForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace korvex::session {

TNewForm::TNewForm(TDM& dm, QWidget* parent) : QWidget(parent), m_dm(dm) {
    // The form deletes itself on close; TDM::NewForm, being a QPointer, then becomes null.
    setAttribute(Qt::WA_DeleteOnClose);
    NameEdit = new QLineEdit;
    NameEdit->setMaxLength(net::MaxNicknameLength);
    PassEdit = new QLineEdit;
    PassEdit->setEchoMode(QLineEdit::Password);
    Pass2Edit = new QLineEdit;
    Pass2Edit->setEchoMode(QLineEdit::Password);
    CountryBox = new QComboBox;
    SexBox = new QComboBox;
    SexBox->addItems({"Male", "Female"});
    // Starts with no gender selected, so the user must pick one or an empty field is sent.
    SexBox->setCurrentIndex(-1);
    AgeBox = new QLineEdit;
    AgeBox->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), AgeBox));
    EmailEdit = new QLineEdit;
    OKBut = new QPushButton("Register");
    ExitBut = new QPushButton("Exit");
    TitleLabel = new QLabel("Register New User");
    TitleLabel->setProperty("title", true);

    auto* form = new QFormLayout;
    form->addRow("NickName:", NameEdit);
    form->addRow("Password:", PassEdit);
    form->addRow("Confirm Password:", Pass2Edit);
    form->addRow("Country:", CountryBox);
    form->addRow("Gender:", SexBox);
    form->addRow("Age:", AgeBox);
    form->addRow("Email:", EmailEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBut);
    buttons->addWidget(ExitBut);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TitleLabel);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setWindowTitle("Register new user");
    connect(OKBut, &QPushButton::clicked, this, [this] { OKButClick(); });
    connect(ExitBut, &QPushButton::clicked, this, &QWidget::close);
}

void TNewForm::setTitles(const QString& text) {
    if (text.isEmpty()) return;
    setWindowTitle(text);
    TitleLabel->setText(text);
}

void TNewForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ApplySkin(this, m_dm);
    if (!m_dm.CountryTable.IsEmpty()) {
        const QString current = CountryBox->currentText();
        CountryBox->clear();
        for (const QByteArray& name : m_dm.CountryTable.Column("Name"))
            CountryBox->addItem(FromAnsi(name));
        CountryBox->setCurrentIndex(CountryBox->findText(current));
    }
}

void TNewForm::OKButClick() {
    // While a reply is pending, a second click does nothing, so "NewUser" is never sent twice for
    // one attempt.
    if (AwaitingReply()) return;
    if (PassEdit->text() != Pass2Edit->text()) {
        ShowMessage(DialogKind::Warning, "Passwords do not match.");
        return;
    }
    const QByteArray nick = ToAnsi(NameEdit->text());
    if (!net::IsValidNickname(nick)) {
        ShowMessage(DialogKind::Warning,
                    "Not a valid nickname. Only \"a\"..\"z\", \"0\"..\"9\", \"_\", \"-\", \".\" "
                    "characters allowed, minimum length 4.");
        NameEdit->setFocus();
        return;
    }
    const QByteArray pass = ToAnsi(PassEdit->text());
    if (pass.size() < net::MinPasswordLength) {
        ShowMessage(DialogKind::Error, LangText(16));
        PassEdit->setFocus();
        return;
    }
    // The validator already limits input to digits; IsValidAgeText also rejects empty text and
    // out-of-range numbers.
    const QByteArray age = ToAnsi(AgeBox->text().trimmed());
    if (!net::IsValidAgeText(age)) {
        ShowMessage(DialogKind::Warning, "Please enter a valid age (a number from 1 to 150).");
        AgeBox->setFocus();
        return;
    }
    // The e-mail address is optional here; one that is given is checked as in "Invite a Friend".
    const QByteArray email = ToAnsi(EmailEdit->text().trimmed());
    if (!email.isEmpty() && !net::IsValidEmailAddress(email)) {
        ShowMessage(DialogKind::Warning, "Please enter a valid email address");
        EmailEdit->setFocus();
        return;
    }
    if (!m_dm.MainClient->Active()) {
        // Storing an account the server never heard of would only fail at the logon that follows.
        ShowMessage(DialogKind::Error, "There is no connection to the server. Please register when the logon "
                                       "window says \"Ready\".");
        return;
    }
    QByteArray code;
    const int row = m_dm.CountryTable.Find("Name", ToAnsi(CountryBox->currentText()), Qt::CaseSensitive);
    // A country code is sent only for a real selection found in CountryTable; otherwise the field
    // is empty.
    if (row >= 0 && CountryBox->currentIndex() >= 0) code = m_dm.CountryTable.ValueAt(row, "N");
    m_dm.SendCmd("NewUser",
                 {nick, pass, code, ToAnsi(SexBox->currentText()), age, m_dm.MacAddress, email, m_dm.PcId()});
    // The pending values make AwaitingReply true and are what RegistrationAccepted stores if the
    // server's answer names no nick.
    m_pendingNick = nick;
    m_pendingPassword = pass;
    OKBut->setEnabled(false);
}

void TNewForm::RegistrationAccepted(const QByteArray& nick) {
    const QByteArray name = nick.isEmpty() ? m_pendingNick : nick;
    const QByteArray pass = m_pendingPassword;
    // Clearing the pending values first makes AwaitingReply false again before the form closes.
    m_pendingNick.clear();
    m_pendingPassword.clear();
    OKBut->setEnabled(true);
    // The password is kept on disk only when the user asked for saved passwords.
    m_dm.SaveAccount(name, m_dm.SavePassword ? pass : QByteArray(), name + "@" + m_dm.MailDomain);
    if (TFirstForm* logon = m_dm.FirstForm) {
        // Blocking signals keeps the logon window's NameBoxChange from overwriting the new
        // password with a saved one.
        const QSignalBlocker block(logon->NameBox);
        logon->NameBox->setEditText(FromAnsi(name));
        logon->PassEdit->setText(FromAnsi(pass));
    }
    m_dm.MailUser = name;
    m_dm.MailPassword = pass;
    formats::WriteIniString(m_dm.IniPath(), "Main", "UserName", name);
    // Must be set before close(), because closeEvent reports it through Closed(true) and that
    // makes the logon window log on.
    m_registered = true;
    close();
}

// The form stays open with its values so the user can change the nickname and try again.
void TNewForm::RegistrationRefused() {
    m_pendingNick.clear();
    m_pendingPassword.clear();
    OKBut->setEnabled(true);
    NameEdit->setFocus();
}

void TNewForm::keyPressEvent(QKeyEvent* event) {
    // Escape closes the form like Exit, which reports Closed(false) unless the registration was
    // already accepted.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TNewForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Emitted on every close, so the hidden logon window always comes back.
    emit Closed(m_registered);
}

} // namespace korvex::session
