#include "shell/SettingsDialog.h"

#include "formats/LineFile.h"
#include "platform/AppPaths.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Keyboard.h"
#include "shell/Skin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace korvex::shell {

using session::ClientContext;
using session::fromAnsi;
using session::toAnsi;

namespace {
// The reference server's command port, offered when no port is configured.
constexpr int kDefaultPort = 7000;
} // namespace

SettingsDialog::SettingsDialog(ClientContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    closeOnEscape(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Setup");
    langBox = new QComboBox;
    startAtLoginBox = new QCheckBox("Start when I log in");
    saveButton = new QPushButton("Save");
    closeButton = new QPushButton("Close");
    auto* page = new QWidget;
    auto* title = new QLabel("General Setup");
    title->setProperty("title", true);
    auto* form = new QFormLayout;
    form->addRow("Language:", langBox);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(title);
    pageLayout->addLayout(form);
    pageLayout->addWidget(startAtLoginBox);
    passwordPlaceLabel = new QLabel;
    passwordPlaceLabel->setWordWrap(true);
    pageLayout->addWidget(passwordPlaceLabel);
    pageLayout->addStretch();
    tabs = new QTabWidget;
    tabs->addTab(page, "General");

    serverHostEdit = new QLineEdit;
    serverHostEdit->setPlaceholderText("chat.example.org");
    serverPortBox = new QSpinBox;
    serverPortBox->setRange(1, 65535);
    auto* serverPage = new QWidget;
    auto* serverForm = new QFormLayout;
    serverForm->addRow("&Host:", serverHostEdit);
    serverForm->addRow("&Port:", serverPortBox);
    auto* serverNote = new QLabel("The address of your service's chat server, as its provider gives it.");
    serverNote->setWordWrap(true);
    auto* serverLayout = new QVBoxLayout(serverPage);
    serverLayout->addLayout(serverForm);
    serverLayout->addWidget(serverNote);
    serverLayout->addStretch();
    tabs->addTab(serverPage, "Server");

    pushToTalkBox = new QComboBox;
    for (const session::PushToTalkChoice& c : session::pushToTalkChoices())
        pushToTalkBox->addItem(QString::fromLatin1(c.label), QByteArray(c.value));
    auto* voicePage = new QWidget;
    auto* voiceForm = new QFormLayout;
    voiceForm->addRow("Push-to-&talk:", pushToTalkBox);
    voicePacketsBox = new QComboBox;
    voicePacketsBox->addItems({"Low latency (default)", "Classic"});
    voiceForm->addRow("Voice &packets:", voicePacketsBox);
    cleanVoiceBox = new QCheckBox("&Noise suppression and automatic gain");
    voiceForm->addRow(cleanVoiceBox);
    auto* voiceNote = new QLabel("Hold it while the room window is active to talk. Ctrl talks only when held "
                                 "alone for a moment, so that shortcuts such as Ctrl+C never open the "
                                 "microphone. Low-latency packets carry 40 ms each; choose classic packets "
                                 "(400 ms) for a server that limits how many frames a user may send.");
    voiceNote->setWordWrap(true);
    auto* voiceLayout = new QVBoxLayout(voicePage);
    voiceLayout->addLayout(voiceForm);
    voiceLayout->addWidget(voiceNote);
    voiceLayout->addStretch();
    tabs->addTab(voicePage, "Voice");
    mailHostEdit = new QLineEdit;
    mailDomainEdit = new QLineEdit;
    pop3PortBox = new QSpinBox;
    pop3PortBox->setRange(1, 65535);
    smtpPortBox = new QSpinBox;
    smtpPortBox->setRange(1, 65535);
    mailSecurityBox = new QComboBox;
    mailSecurityBox->addItems(
        {"STARTTLS (required unless the server is this computer)", "TLS from the start"});
    auto* mailPage = new QWidget;
    auto* mailForm = new QFormLayout;
    mailForm->addRow("Mail &server:", mailHostEdit);
    mailForm->addRow("&POP3 port:", pop3PortBox);
    mailForm->addRow("S&MTP port:", smtpPortBox);
    mailForm->addRow("S&ecurity:", mailSecurityBox);
    mailForm->addRow("Mail &domain:", mailDomainEdit);
    auto* mailNote =
        new QLabel("Your mailbox is your nickname at the mail domain; it opens with your account's "
                   "password. An empty server is the chat server.");
    mailNote->setWordWrap(true);
    auto* mailLayout = new QVBoxLayout(mailPage);
    mailLayout->addLayout(mailForm);
    mailLayout->addWidget(mailNote);
    mailLayout->addStretch();
    tabs->addTab(mailPage, "Mail");
    for (const SettingsPage& extra : extraPages())
        tabs->addTab(extra.make(m_ctx), extra.title);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    connect(saveButton, &QPushButton::clicked, this, [this] { saveProfile(); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void SettingsDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    onShown();
}

void SettingsDialog::onShown() {
    applySkin(this, m_ctx);
    langBox->clear();
    const QDir dir(platform::AppPaths::pathIn(m_ctx.settings.appDir, "Data/Lang"));
    for (const QString& f : dir.entryList({"*.txt", "*.TXT", "*.Txt"}, QDir::Files, QDir::Name))
        langBox->addItem(f.section('.', 0, 0));
    langBox->setCurrentIndex(langBox->findText(fromAnsi(m_ctx.settings.language), Qt::MatchFixedString));
    startAtLoginBox->setChecked(m_ctx.settings.startAtLogin);
    passwordPlaceLabel->setText(m_ctx.accounts.usesKeyring()
                                    ? "Saved passwords are kept in the desktop keyring."
                                    : "Saved passwords are kept in \"Data/user.dbf\" in the program folder, "
                                      "readable by anyone who can read your files.");
    serverHostEdit->setText(fromAnsi(m_ctx.settings.commandHost()));
    serverPortBox->setValue(m_ctx.settings.chatPort > 0 ? m_ctx.settings.chatPort : kDefaultPort);
    pushToTalkBox->setCurrentIndex(std::max(0, pushToTalkBox->findData(m_ctx.settings.pushToTalkKey)));
    voicePacketsBox->setCurrentIndex(m_ctx.settings.lowLatencyVoice ? 0 : 1);
    cleanVoiceBox->setChecked(m_ctx.settings.cleanVoice);
    mailHostEdit->setText(fromAnsi(m_ctx.settings.mailHost));
    mailHostEdit->setPlaceholderText(fromAnsi(m_ctx.settings.commandHost()));
    mailDomainEdit->setText(fromAnsi(m_ctx.settings.mailDomain));
    pop3PortBox->setValue(m_ctx.settings.pop3Port);
    smtpPortBox->setValue(m_ctx.settings.smtpPort);
    mailSecurityBox->setCurrentIndex(
        m_ctx.settings.mailSecurity == session::ProgramSettings::MailSecurity::ImplicitTls ? 1 : 0);
    fitWrappedText();
}

void SettingsDialog::fitWrappedText() {
    // The note and the skin's fonts are set on showing, after the window took its size, and a wrapped note's
    // height depends on the width it gets: the window grows to the lines it needs at its width.
    layout()->activate();
    const int needed = heightForWidth(width());
    if (needed <= 0) return;
    setMinimumHeight(needed);
    if (height() < needed) resize(width(), needed);
}

void SettingsDialog::saveMail() {
    auto& s = m_ctx.settings;
    s.mailHost = toAnsi(mailHostEdit->text().trimmed());
    const QByteArray domain = toAnsi(mailDomainEdit->text().trimmed());
    if (!domain.isEmpty()) s.mailDomain = domain;
    s.pop3Port = pop3PortBox->value();
    s.smtpPort = smtpPortBox->value();
    s.mailSecurity = mailSecurityBox->currentIndex() == 1
                         ? session::ProgramSettings::MailSecurity::ImplicitTls
                         : session::ProgramSettings::MailSecurity::StartTls;
    s.writeMailOptions();
}

void SettingsDialog::showServerPage() {
    tabs->setCurrentIndex(1);
    serverHostEdit->setFocus();
}

bool SettingsDialog::saveServer() {
    const QByteArray host = toAnsi(serverHostEdit->text().trimmed());
    const int port = serverPortBox->value();
    if (host == m_ctx.settings.commandHost() && port == m_ctx.settings.chatPort) return true;
    if (host.isEmpty() || host.contains(' ')) {
        session::showMessage(session::DialogKind::Warning, "Please enter the server's host name or address.");
        showServerPage();
        return false;
    }
    // The web host line stays as it was (the service's pages); an empty one takes the chat host, as the
    // program reads a file with only one host.
    const QByteArray web = m_ctx.settings.webHost.isEmpty() ? host : m_ctx.settings.webHost;
    if (!formats::writeLines(platform::AppPaths::pathIn(m_ctx.settings.appDir, "Data/addr.dat"),
                             {web, host, QByteArray::number(port)})) {
        session::showMessage(session::DialogKind::Error, "Cannot write \"Data/addr.dat\".");
        return false;
    }
    m_ctx.settings.webHost = web;
    m_ctx.settings.chatHost = host;
    m_ctx.settings.chatPort = port;
    if (!m_ctx.state.loggedIn) {
        // Before a logon nothing is lost by going to the new server now.
        m_ctx.connection.setActive(false);
        m_ctx.startConnection();
    }
    return true;
}

void SettingsDialog::saveProfile() {
    if (!saveServer()) return;
    saveMail();
    if (langBox->currentIndex() >= 0) {
        m_ctx.settings.language = toAnsi(langBox->currentText());
        m_ctx.settings.saveFontConfig();
    }
    m_ctx.settings.startAtLogin = startAtLoginBox->isChecked();
    // Only the option this window shows is written: "AutoLogin" belongs to the logon window's check box.
    m_ctx.settings.writeStartAtLoginOption();
    m_ctx.settings.readStartOptions();
    const QByteArray pushToTalk = pushToTalkBox->currentData().toByteArray();
    if (!pushToTalk.isEmpty() && pushToTalk != m_ctx.settings.pushToTalkKey) {
        m_ctx.settings.pushToTalkKey = pushToTalk;
        m_ctx.settings.writePushToTalkKey();
    }
    const bool lowLatency = voicePacketsBox->currentIndex() == 0;
    if (lowLatency != m_ctx.settings.lowLatencyVoice ||
        cleanVoiceBox->isChecked() != m_ctx.settings.cleanVoice) {
        m_ctx.settings.lowLatencyVoice = lowLatency;
        m_ctx.settings.cleanVoice = cleanVoiceBox->isChecked();
        m_ctx.settings.writeVoiceOptions();
    }
    close();
}

} // namespace korvex::shell

namespace korvex::shell {

QList<SettingsDialog::SettingsPage>& SettingsDialog::extraPages() {
    static QList<SettingsPage> pages;
    return pages;
}

} // namespace korvex::shell
