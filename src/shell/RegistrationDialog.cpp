#include "shell/RegistrationDialog.h"

#include "formats/IniFile.h"
#include "net/AccountRules.h"
#include "net/FramedConnection.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/LogonWindow.h"
#include "shell/Shell.h"
#include "shell/Skin.h"
#include "net/Protocol.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace korvex::shell {

using session::ClientContext;
using session::DialogKind;
using session::fromAnsi;
using session::langText;
using session::TextId;
using session::showMessage;
using session::toAnsi;

RegistrationDialog::RegistrationDialog(ClientContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setAttribute(Qt::WA_DeleteOnClose);
    nameEdit = new QLineEdit;
    nameEdit->setMaxLength(net::kMaxNicknameLength);
    passEdit = new QLineEdit;
    passEdit->setEchoMode(QLineEdit::Password);
    pass2Edit = new QLineEdit;
    pass2Edit->setEchoMode(QLineEdit::Password);
    countryBox = new QComboBox;
    sexBox = new QComboBox;
    sexBox->addItems({"Male", "Female"});
    sexBox->setCurrentIndex(-1);
    ageBox = new QLineEdit;
    ageBox->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), ageBox));
    emailEdit = new QLineEdit;
    okButton = new QPushButton("Register");
    exitButton = new QPushButton("Exit");
    titleLabel = new QLabel("Register New User");
    titleLabel->setProperty("title", true);

    auto* form = new QFormLayout;
    form->addRow("NickName:", nameEdit);
    form->addRow("Password:", passEdit);
    form->addRow("Confirm Password:", pass2Edit);
    form->addRow("Country:", countryBox);
    form->addRow("Gender:", sexBox);
    form->addRow("Age:", ageBox);
    form->addRow("Email:", emailEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(exitButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleLabel);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setWindowTitle("Register new user");
    connect(okButton, &QPushButton::clicked, this, [this] { accept(); });
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
}

void RegistrationDialog::setTitles(const QString& text) {
    if (text.isEmpty()) return;
    setWindowTitle(text);
    titleLabel->setText(text);
}

void RegistrationDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applySkin(this, m_ctx);
    if (!m_ctx.countryTable.isEmpty()) {
        const QString current = countryBox->currentText();
        countryBox->clear();
        for (const QByteArray& name : m_ctx.countryTable.columnValues("Name"))
            countryBox->addItem(fromAnsi(name));
        countryBox->setCurrentIndex(countryBox->findText(current));
    }
}

void RegistrationDialog::accept() {
    if (awaitingReply()) return;
    if (passEdit->text() != pass2Edit->text()) {
        showMessage(DialogKind::Warning, "Passwords do not match.");
        return;
    }
    const QByteArray nick = toAnsi(nameEdit->text());
    if (!net::isValidNickname(nick)) {
        showMessage(DialogKind::Warning,
                    "Not a valid nickname. Only \"a\"..\"z\", \"0\"..\"9\", \"_\", \"-\", \".\" "
                    "characters allowed, minimum length 4.");
        nameEdit->setFocus();
        return;
    }
    const QByteArray pass = toAnsi(passEdit->text());
    if (pass.size() < net::kMinPasswordLength) {
        showMessage(DialogKind::Error, langText(TextId::RegistrationPasswordTooShort));
        passEdit->setFocus();
        return;
    }
    const QByteArray age = toAnsi(ageBox->text().trimmed());
    if (!net::isValidAgeText(age)) {
        showMessage(DialogKind::Warning, "Please enter a valid age (a number from 1 to 150).");
        ageBox->setFocus();
        return;
    }
    // The e-mail address is optional here; one that is given is checked as in "Invite a Friend".
    const QByteArray email = toAnsi(emailEdit->text().trimmed());
    if (!email.isEmpty() && !net::isValidEmailAddress(email)) {
        showMessage(DialogKind::Warning, "Please enter a valid email address");
        emailEdit->setFocus();
        return;
    }
    if (!m_ctx.connection.active()) {
        // Storing an account the server never heard of would only fail at the logon that follows.
        showMessage(DialogKind::Error, "There is no connection to the server. Please register when the logon "
                                       "window says \"Ready\".");
        return;
    }
    QByteArray code;
    const int row = m_ctx.countryTable.find("Name", toAnsi(countryBox->currentText()), Qt::CaseSensitive);
    if (row >= 0 && countryBox->currentIndex() >= 0) code = m_ctx.countryTable.valueAt(row, "N");
    using namespace net::toServer;
    m_ctx.connection.sendCommandText(net::buildCommand(
        NewUser::Nick(nick), NewUser::Password(pass), NewUser::Country(code),
        NewUser::Gender(toAnsi(sexBox->currentText())), NewUser::Age(age),
        NewUser::MacAddress(m_ctx.settings.macAddress), NewUser::Email(email), NewUser::PcId(m_ctx.settings.pcId())));
    m_pendingNick = nick;
    m_pendingPassword = pass;
    okButton->setEnabled(false);
}

void RegistrationDialog::registrationAccepted(const QByteArray& nick) {
    const QByteArray name = nick.isEmpty() ? m_pendingNick : nick;
    const QByteArray pass = m_pendingPassword;
    m_pendingNick.clear();
    m_pendingPassword.clear();
    okButton->setEnabled(true);
    // The password is kept on disk only when the user asked for saved passwords.
    m_ctx.accounts.save(name, m_ctx.settings.savePassword ? pass : QByteArray(),
                       name + "@" + m_ctx.settings.mailDomain);
    if (LogonWindow* logon = Shell::of(m_ctx).logonWindow) {
        const QSignalBlocker block(logon->nameBox);
        logon->nameBox->setEditText(fromAnsi(name));
        logon->passEdit->setText(fromAnsi(pass));
    }
    formats::writeIniString(m_ctx.settings.iniPath(), "Main", "UserName", name);
    m_registered = true;
    close();
}

void RegistrationDialog::registrationRefused() {
    m_pendingNick.clear();
    m_pendingPassword.clear();
    okButton->setEnabled(true);
    nameEdit->setFocus();
}

void RegistrationDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RegistrationDialog::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit closed(m_registered);
}

} // namespace korvex::shell
