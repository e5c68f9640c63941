/*
 * The logon window: a nickname (an editable list of the saved accounts) and a password,
 * save-password and auto-logon choices, the connection speed and a status line. On its first show,
 * onShown loads the choices from the ini file, disables the fields and starts the connection;
 * setReady enables them and may start the auto-logon countdown. The countdown is a timer whose
 * firings call autoLogOn; after ten of them it logs on. Any key, an option click or a name change
 * stops it. logOn checks the nickname and password, sends the login when the connection is active
 * and saves the account. Registration hides this window until its dialog closes.
 */
#include "shell/LogonWindow.h"

#include "formats/IniFile.h"
#include "net/AccountRules.h"
#include "net/FramedConnection.h"
#include "net/Version.h"
#include "platform/Timer.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/RegistrationDialog.h"
#include "shell/SettingsDialog.h"
#include "shell/Shell.h"
#include "shell/Skin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace korvex::shell {

using session::ClientContext;
using session::DialogKind;
using session::fromAnsi;
using session::langText;
using session::showMessage;
using session::TextId;
using session::toAnsi;

namespace {
constexpr int kMaxNickLength = net::kMaxNicknameLength;
// Also the base text that the countdown appends its remaining count to.
const char* const autoCaption = "Login Automatically";

QString versionCaption() {
    return QStringLiteral("Version ") + QLatin1String(net::kProgramVersion) + QStringLiteral("  ");
}
} // namespace

LogonWindow::LogonWindow(ClientContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    nameBox = new QComboBox;
    nameBox->setEditable(true);
    passEdit = new QLineEdit;
    passEdit->setEchoMode(QLineEdit::Password);
    saveBox = new QCheckBox("Save password");
    autoLogonBox = new QCheckBox(autoCaption);
    startAtLoginBox = new QCheckBox("Start when I log in");
    // Shown by onShown only while the start-at-login choice is undecided.
    startAtLoginBox->hide();
    highSpeedButton = new QRadioButton("High Speed (broadband)");
    lowSpeedButton = new QRadioButton("Low Speed (dial up)");
    newAccountButton = new QPushButton("Register New User");
    logOnButton = new QPushButton("Login");
    statusLabel = new QLabel;
    statusLabel->setWordWrap(true);
    serverButton = new QPushButton("&Server...");
    // Shown by setUnreachable and hidden again by setReady.
    serverButton->hide();
    versionLabel = new QLabel(versionCaption());
    // Each firing is one countdown step, handled by autoLogOn.
    autoLogonTimer = new platform::Timer(1000, this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("NickName:"), 0, 0);
    grid->addWidget(nameBox, 0, 1);
    grid->addWidget(new QLabel("Password:"), 1, 0);
    grid->addWidget(passEdit, 1, 1);
    auto* speed = new QVBoxLayout;
    speed->addWidget(new QLabel("Connection Speed:"));
    speed->addWidget(highSpeedButton);
    speed->addWidget(lowSpeedButton);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(newAccountButton);
    buttons->addStretch();
    buttons->addWidget(logOnButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(saveBox);
    layout->addWidget(autoLogonBox);
    layout->addWidget(startAtLoginBox);
    layout->addLayout(speed);
    layout->addLayout(buttons);
    layout->addWidget(statusLabel);
    layout->addWidget(serverButton, 0, Qt::AlignLeft);
    layout->addWidget(versionLabel);

    updateCaption();
    nameBox->lineEdit()->setMaxLength(kMaxNickLength);
    connect(logOnButton, &QPushButton::clicked, this, [this] { logOn(); });
    connect(newAccountButton, &QPushButton::clicked, this, [this] { openRegistration(); });
    connect(serverButton, &QPushButton::clicked, this, [this] { openServerSettings(); });
    // clicked comes only from the user, not from setChecked, so loading the choices in onShown
    // writes nothing back to the ini file.
    connect(autoLogonBox, &QCheckBox::clicked, this, [this] {
        onAutoLogonClicked();
        onCheckBoxReleased();
    });
    connect(saveBox, &QCheckBox::clicked, this, [this] { onCheckBoxReleased(); });
    connect(highSpeedButton, &QRadioButton::clicked, this, [this] { stopAuto(); });
    connect(lowSpeedButton, &QRadioButton::clicked, this, [this] { stopAuto(); });
    connect(nameBox, &QComboBox::editTextChanged, this, [this](const QString& t) { onNameChosen(t); });
    connect(autoLogonTimer, &platform::Timer::fired, this, [this] { autoLogOn(); });
    // Filtering every child catches each key press before the focused field handles it. Only the
    // children that exist at this point are covered.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    Shell::of(m_ctx).logonWindow = this;
}

LogonWindow::~LogonWindow() = default;

void LogonWindow::updateCaption() {
    // The mail address follows after two blanks; without one the title ends at its last word.
    const QString mail = fromAnsi(m_ctx.state.mailAddress).trimmed();
    setWindowTitle(mail.isEmpty() ? QStringLiteral("Korvex Logon") : "Korvex Logon  " + mail);
}

void LogonWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The skin is applied on every show, the settings only on the first.
    applySkin(this, m_ctx);
    if (m_firstShow) {
        m_firstShow = false;
        onShown();
    }
}

void LogonWindow::onShown() {
    formats::IniFile ini(m_ctx.settings.iniPath());
    m_ctx.state.autoLogonActive = ini.readBool("Config", "AutoLogin", false);
    autoLogonBox->setChecked(m_ctx.state.autoLogonActive);
    m_ctx.settings.savePassword = ini.readBool("Config", "SavePassword", false);
    saveBox->setChecked(m_ctx.settings.savePassword);
    startAtLoginBox->setChecked(false);
    // Unticked by default, whatever was chosen before.
    startAtLoginBox->setVisible(m_ctx.settings.startAtLoginUndecided);
    {
        // Blocking signals keeps onNameChosen from stopping the countdown and fetching a password
        // while the saved name is filled in.
        const QSignalBlocker block(nameBox);
        nameBox->setEditText(fromAnsi(ini.readString("Main", "UserName")));
    }
    raise();
    activateWindow();
    // The fields stay disabled until setReady, and autoLogOn ignores its ticks while the box is
    // disabled.
    setControlsEnabled(false);
    fillNames();
    updateCaption();
    (m_ctx.settings.highSpeed ? highSpeedButton : lowSpeedButton)->setChecked(true);
    // Armed only once the saved account (if any) has filled nickname and password; a password in the keyring
    // comes a moment later.
    QPointer<LogonWindow> self(this);
    // The callback may come later from the keyring, so a QPointer guards against a window that is
    // gone by then.
    const auto arm = [self] {
        if (self && self->m_ctx.state.autoLogonActive && self->hasAccountToLogOn())
            self->autoLogonTimer->setEnabled(true);
    };
    if (m_ctx.settings.savePassword)
        fillSavedPassword(arm);
    else
        arm();
    setStatus("Connecting...");
    // The connection starts only after the fields are set, so setReady cannot come before them.
    m_ctx.startConnection();
}

void LogonWindow::fillNames() {
    const QString text = nameBox->currentText();
    // The edited text is kept across the refill, because clear() would empty it. The blocker keeps
    // the intermediate texts from reaching onNameChosen.
    const QSignalBlocker block(nameBox);
    nameBox->clear();
    for (const auto& a : m_ctx.accounts.list())
        nameBox->addItem(fromAnsi(a.name));
    nameBox->setEditText(text);
}

bool LogonWindow::hasAccountToLogOn() const {
    // Trimmed, so a nickname or a password made only of blanks counts as missing.
    return !nameBox->currentText().trimmed().isEmpty() && !passEdit->text().trimmed().isEmpty();
}

void LogonWindow::setControlsEnabled(bool enabled) {
    // The countdown's ticks count only while its box is enabled, that is once the server's version passed.
    autoLogonBox->setEnabled(enabled);
    nameBox->setEnabled(enabled);
    passEdit->setEnabled(enabled);
    newAccountButton->setEnabled(enabled);
    logOnButton->setEnabled(enabled);
}

void LogonWindow::setStatus(const QString& text) {
    statusLabel->setText(text);
}

void LogonWindow::setConnecting() {
    setStatus("Connecting...");
    setControlsEnabled(false);
}

void LogonWindow::setUnreachable(const QString& server, const QString& reason) {
    // Server "h:5000" with reason "timeout" gives "Cannot reach the server h:5000 (timeout).
    // Trying again..."; an empty reason leaves out the parentheses.
    setStatus("Cannot reach the server " + server + (reason.isEmpty() ? QString() : " (" + reason + ")") +
              ". Trying again...");
    serverButton->show();
}

void LogonWindow::openServerSettings() {
    // The countdown stops, so no logon starts while the user changes the server.
    stopAuto();
    auto* setup = new SettingsDialog(m_ctx);
    setup->show();
    setup->showServerPage();
}

void LogonWindow::setReady() {
    serverButton->hide();
    setStatus("Ready");
    setControlsEnabled(true);
    // The fields were disabled when the window appeared, so nothing could take the focus then; the user
    // starts with the nickname.
    if (!nameBox->hasFocus() && !passEdit->hasFocus()) nameBox->setFocus();
    autoLogonBox->setEnabled(true);
    // Restarts the count at 10 and starts the timer if the box is ticked and both fields are
    // filled.
    onAutoLogonClicked();
    emit ready();
}

void LogonWindow::enableButtons() {
    newAccountButton->setEnabled(true);
    logOnButton->setEnabled(true);
}

void LogonWindow::onAutoLogonClicked() {
    counter = 10;
    if (autoLogonBox->isChecked() && hasAccountToLogOn()) autoLogonTimer->setEnabled(true);
}

void LogonWindow::onCheckBoxReleased() {
    formats::IniFile ini(m_ctx.settings.iniPath());
    ini.writeBool("Config", "AutoLogin", autoLogonBox->isChecked());
    ini.writeBool("Config", "SavePassword", saveBox->isChecked());
    ini.updateFile();
    // The ini file and the in-memory settings get the same choices, so later reads agree.
    m_ctx.settings.savePassword = saveBox->isChecked();
    // The program settings write the option back with the other start options; it must write this choice.
    m_ctx.settings.autoLoginOption = autoLogonBox->isChecked();
    // stopAuto also resets the caption; a ticked box then restarts the countdown from 10.
    stopAuto();
    if (autoLogonBox->isChecked()) {
        counter = 10;
        if (hasAccountToLogOn()) autoLogonTimer->setEnabled(true);
    }
}

void LogonWindow::autoLogOn() {
    // A tick while the box is unticked or still disabled does nothing, and the timer keeps firing.
    if (!autoLogonBox->isChecked() || !autoLogonBox->isEnabled()) return;
    if (!hasAccountToLogOn()) {
        stopAuto();
        return;
    }
    // Starting from 10, the caption shows 9, 8 and so on down to 0; on the tenth tick the logon
    // starts.
    --counter;
    autoLogonBox->setText(QString("%1 (%2)").arg(autoCaption).arg(counter));
    if (counter <= 0) {
        m_ctx.state.autoLogonActive = true;
        // true keeps autoLogonActive set, which a manual logon clears.
        logOn(true);
        autoLogonTimer->setEnabled(false);
    }
}

void LogonWindow::stopAuto() {
    autoLogonTimer->setEnabled(false);
    autoLogonBox->setText(autoCaption);
}

bool LogonWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Any key press anywhere in the window stops the countdown.
        stopAuto();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (logOnButton->isEnabled()) logOn();
            // The key is consumed even when the button is disabled, so the focused field never
            // acts on Enter.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LogonWindow::onNameChosen(const QString& text) {
    stopAuto();
    // Text over the limit is cut to its first kMaxNickLength characters and the cursor goes to the
    // end; the blocker keeps this from re-entering.
    if (text.size() > kMaxNickLength) {
        const QSignalBlocker block(nameBox);
        nameBox->setEditText(text.left(kMaxNickLength));
        nameBox->lineEdit()->setCursorPosition(kMaxNickLength);
    }
    // For a known account the field is cleared, and the saved password, once fetched, fills it.
    if (m_ctx.accounts.find(toAnsi(nameBox->currentText()))) {
        passEdit->clear();
        fillSavedPassword({});
    }
}

void LogonWindow::fillSavedPassword(std::function<void()> then) {
    const QByteArray nick = toAnsi(nameBox->currentText());
    QPointer<LogonWindow> self(this);
    m_ctx.accounts.fetchPassword(nick, [self, nick, then](const QByteArray& pass) {
        // Only for the name still shown, and never over what the user typed meanwhile.
        if (!self) return;
        // The password is used only if the same nickname is still shown and the field is still
        // empty. then runs in every case, even when nothing was filled.
        if (toAnsi(self->nameBox->currentText()) == nick && self->passEdit->text().isEmpty())
            self->passEdit->setText(fromAnsi(pass));
        if (then) then();
    });
}

void LogonWindow::logOn(bool fromCountdown) {
    // A manual logon ends auto-logon for this session; the countdown passes true to keep it.
    if (!fromCountdown) m_ctx.state.autoLogonActive = false;
    stopAuto();
    // Only when the choice is undecided and its box is still showing.
    if (m_ctx.settings.startAtLoginUndecided && !startAtLoginBox->isHidden()) {
        // The user has seen the choice: it is recorded, and only a ticked box writes the autostart entry.
        m_ctx.settings.startAtLogin = startAtLoginBox->isChecked();
        m_ctx.settings.writeStartAtLoginOption();
        m_ctx.settings.applyStartAtLogin();
        startAtLoginBox->hide();
    }
    m_ctx.settings.highSpeed = highSpeedButton->isChecked();
    m_ctx.settings.writeOptLine(2, m_ctx.settings.highSpeed ? "1" : "0");

    if (const auto acc = m_ctx.accounts.find(toAnsi(nameBox->currentText()))) {
        // With auto-logon ticked and an empty field, the account's stored password is used.
        if (autoLogonBox->isChecked() && passEdit->text().isEmpty()) {
            passEdit->setText(fromAnsi(acc->pass));
        }
        m_ctx.state.mailAddress = acc->email;
        const QSignalBlocker block(nameBox);
        nameBox->setEditText(fromAnsi(acc->name));
        updateCaption();
        versionLabel->setText(versionCaption() + fromAnsi(m_ctx.state.mailAddress));
    }

    // The nickname is trimmed before it is checked and sent, but the password is not.
    const QByteArray nick = toAnsi(nameBox->currentText().trimmed());
    const QByteArray pass = toAnsi(passEdit->text());
    // The nickname is checked first; only a valid one gets its password length checked.
    if (!net::isValidNickname(nick)) {
        showMessage(DialogKind::Error, langText(TextId::InvalidNickname));
        nameBox->setFocus();
    } else if (pass.size() < net::kMinPasswordLength) {
        showMessage(DialogKind::Error, langText(TextId::LogonPasswordTooShort));
        passEdit->setFocus();
    } else {
        // With an inactive connection nothing is sent, but the buttons are still disabled and the
        // account is still saved.
        if (m_ctx.connection.active())
            m_ctx.connection.send(net::toServer::Login::Nick(nick), net::toServer::Login::Password(pass),
                                  net::toServer::Login::MacAddress(m_ctx.settings.macAddress),
                                  net::toServer::Login::PcId(m_ctx.settings.pcId()));
        logOnButton->setEnabled(false);
        newAccountButton->setEnabled(false);
        formats::writeIniString(m_ctx.settings.iniPath(), "Main", "UserName", nick);
        // The password is stored only when save-password is on, and the mail address is formed as
        // nick@mailDomain.
        m_ctx.accounts.save(nick, m_ctx.settings.savePassword ? pass : QByteArray(),
                            nick + "@" + m_ctx.settings.mailDomain);
    }
    autoLogonTimer->setEnabled(false);
}

void LogonWindow::openRegistration() {
    stopAuto();
    m_ctx.state.autoLogonActive = false;
    // One registration dialog is created and then reused on each later opening.
    if (!Shell::of(m_ctx).registrationDialog)
        Shell::of(m_ctx).registrationDialog = new RegistrationDialog(m_ctx);
    RegistrationDialog* form = Shell::of(m_ctx).registrationDialog;
    form->setTitles(langText(TextId::RegisterNewUserTitle));
    // A single-shot connection disconnects after its first call, so handlers from earlier openings
    // do not pile up.
    connect(
        form, &RegistrationDialog::closed, this,
        [this](bool registered) {
            show();
            // Only an account the server accepted is logged on; after "Exit" or a refusal the user decides.
            if (registered) logOn();
            // Stopped whatever the result, so no countdown follows the dialog.
            autoLogonTimer->setEnabled(false);
        },
        Qt::SingleShotConnection);
    hide();
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
}

void LogonWindow::selectRegisteredAccount(const QByteArray& nick, const QByteArray& password) {
    const QSignalBlocker block(nameBox);
    // A nickname missing from the list is added at the end and selected.
    int index = nameBox->findText(fromAnsi(nick), Qt::MatchExactly);
    if (index < 0) {
        nameBox->addItem(fromAnsi(nick));
        index = nameBox->count() - 1;
    }
    nameBox->setCurrentIndex(index);
    passEdit->setText(fromAnsi(password));
    show();
}

void LogonWindow::closeAfterLogon() {
    // Set before close(), so closeEvent does not ask to end the application.
    m_closingForLogon = true;
    close();
    deleteLater();
}

void LogonWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Any other close ends the program, unless a main window already exists.
    if (!m_closingForLogon && !Shell::of(m_ctx).mainWindow) emit m_ctx.closeApplicationRequested();
}

} // namespace korvex::shell
