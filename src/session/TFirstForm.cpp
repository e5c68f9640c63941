/*
 * Runs the logon window from its first show to a logon. On first show it reads the saved options
 * and nickname from the ini file, fills the name list from the saved accounts and opens the
 * command connection with every field disabled. The data module then calls SetReady, which enables
 * the fields and restarts the auto-logon countdown. The countdown, the Login button and Enter all
 * end in LoginButClick, which checks the input, sends "Login" and stores the account. Registration
 * hides this window until TNewForm's Closed signal shows it again.
 */
#include "session/TFirstForm.h"

#include "formats/IniFile.h"
#include "net/AccountRules.h"
#include "net/TBBClient.h"
#include "net/Version.h"
#include "platform/Timer.h"
#include "session/Dialogs.h"
#include "session/Skin.h"
#include "session/TDM.h"
#include "session/TNewForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace korvex::session {

namespace {
constexpr int MaxNickLength = net::MaxNicknameLength;
const char* const AutoCaption = "Login Automatically";

// The two trailing spaces leave room for LoginButClick to append the account's mail address to
// this caption.
QString versionCaption() {
    return QStringLiteral("Version ") + QLatin1String(net::kProgramVersion) + QStringLiteral("  ");
}
} // namespace

TFirstForm::TFirstForm(TDM& dm, QWidget* parent) : QWidget(parent), m_dm(dm) {
    NameBox = new QComboBox;
    NameBox->setEditable(true);
    PassEdit = new QLineEdit;
    PassEdit->setEchoMode(QLineEdit::Password);
    SaveBox = new QCheckBox("Save password");
    cbLoginAuto = new QCheckBox(AutoCaption);
    rbHighSpeed = new QRadioButton("High Speed (broadband)");
    rbLowSpeed = new QRadioButton("Low Speed (dial up)");
    NewBut = new QPushButton("Register New User");
    LoginBut = new QPushButton("Login");
    StatusLabel = new QLabel;
    lblVersion = new QLabel(versionCaption());
    TimerLogin = new platform::Timer(1000, this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("NickName:"), 0, 0);
    grid->addWidget(NameBox, 0, 1);
    grid->addWidget(new QLabel("Password:"), 1, 0);
    grid->addWidget(PassEdit, 1, 1);
    auto* speed = new QVBoxLayout;
    speed->addWidget(new QLabel("Connection Speed:"));
    speed->addWidget(rbHighSpeed);
    speed->addWidget(rbLowSpeed);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(NewBut);
    buttons->addStretch();
    buttons->addWidget(LoginBut);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(SaveBox);
    layout->addWidget(cbLoginAuto);
    layout->addLayout(speed);
    layout->addLayout(buttons);
    layout->addWidget(StatusLabel);
    layout->addWidget(lblVersion);

    UpdateCaption();
    NameBox->lineEdit()->setMaxLength(MaxNickLength);
    connect(LoginBut, &QPushButton::clicked, this, [this] { LoginButClick(); });
    connect(NewBut, &QPushButton::clicked, this, [this] { NewButClick(); });
    // Resets the countdown first, then CheckBoxMouseUp stores both check boxes and re-arms the
    // timer only if the box is checked and both fields are filled.
    connect(cbLoginAuto, &QCheckBox::clicked, this, [this] {
        cbLoginAutoClick();
        CheckBoxMouseUp();
    });
    connect(SaveBox, &QCheckBox::clicked, this, [this] { CheckBoxMouseUp(); });
    // Choosing a connection speed counts as user input, so it cancels a running countdown without
    // starting it again.
    connect(rbHighSpeed, &QRadioButton::clicked, this, [this] { StopAuto(); });
    connect(rbLowSpeed, &QRadioButton::clicked, this, [this] { StopAuto(); });
    connect(NameBox, &QComboBox::editTextChanged, this, [this](const QString& t) { NameBoxChange(t); });
    connect(TimerLogin, &platform::Timer::OnTimer, this, [this] { TimerLoginTimer(); });
    // Only children that exist at this point get the filter, so a key pressed in any of these
    // fields stops the countdown and Enter logs on.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // Registers the window with the data module, which drives it through SetConnecting, SetReady,
    // EnableButtons and CloseAfterLogon.
    m_dm.FirstForm = this;
}

TFirstForm::~TFirstForm() = default;

void TFirstForm::UpdateCaption() {
    setWindowTitle("Korvex Logon  " + FromAnsi(m_dm.MailAddress));
}

void TFirstForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ApplySkin(this, m_dm);
    // The skin is applied at every show, but FormShow runs only once, so showing the window again
    // after registration does not reconnect.
    if (m_firstShow) {
        m_firstShow = false;
        FormShow();
    }
}

void TFirstForm::FormShow() {
    formats::IniFile ini(m_dm.IniPath());
    m_dm.AutoLogonActive = ini.ReadBool("Config", "AutoLogin", false);
    cbLoginAuto->setChecked(m_dm.AutoLogonActive);
    m_dm.SavePassword = ini.ReadBool("Config", "SavePassword", false);
    SaveBox->setChecked(m_dm.SavePassword);
    {
        // With signals blocked, NameBoxChange does not run here; it would stop the countdown and
        // fill in the saved password even when saving passwords is off.
        const QSignalBlocker block(NameBox);
        NameBox->setEditText(FromAnsi(ini.ReadString("Main", "UserName")));
    }
    raise();
    activateWindow();
    // The fields stay disabled until SetReady, so any timer ticks before the server's version
    // reply are ignored by TimerLoginTimer.
    setControlsEnabled(false);
    fillNames();
    UpdateCaption();
    if (m_dm.SavePassword) {
        if (const auto acc = m_dm.FindAccount(ToAnsi(NameBox->currentText()))) {
            m_dm.MailUser = acc->name;
            m_dm.MailPassword = acc->pass;
            PassEdit->setText(FromAnsi(acc->pass));
        }
    }
    (m_dm.HighSpeed ? rbHighSpeed : rbLowSpeed)->setChecked(true);
    // Armed only now that the saved account (if any) has filled nickname and password.
    if (m_dm.AutoLogonActive && HasAccountToLogOn()) TimerLogin->SetEnabled(true);
    SetStatus("Connecting...");
    m_dm.StartConnection();
}

// Keeps the text being edited across the clear. Blocking signals keeps the refill from triggering
// account lookups.
void TFirstForm::fillNames() {
    const QString text = NameBox->currentText();
    const QSignalBlocker block(NameBox);
    NameBox->clear();
    for (const auto& a : m_dm.Accounts())
        NameBox->addItem(FromAnsi(a.name));
    NameBox->setEditText(text);
}

bool TFirstForm::HasAccountToLogOn() const {
    return !NameBox->currentText().trimmed().isEmpty() && !PassEdit->text().trimmed().isEmpty();
}

void TFirstForm::setControlsEnabled(bool enabled) {
    // The countdown's ticks count only while its box is enabled, that is once the server's version passed.
    cbLoginAuto->setEnabled(enabled);
    NameBox->setEnabled(enabled);
    PassEdit->setEnabled(enabled);
    NewBut->setEnabled(enabled);
    LoginBut->setEnabled(enabled);
}

void TFirstForm::SetStatus(const QString& text) {
    StatusLabel->setText(text);
}

void TFirstForm::SetConnecting() {
    SetStatus("Connecting...");
    setControlsEnabled(false);
}

void TFirstForm::SetReady() {
    SetStatus("Ready");
    setControlsEnabled(true);
    // The fields were disabled when the window appeared, so nothing could take the focus then; the user
    // starts with the nickname.
    if (!NameBox->hasFocus() && !PassEdit->hasFocus()) NameBox->setFocus();
    cbLoginAuto->setEnabled(true);
    // Resets Counter to 10, so a countdown armed in FormShow starts again from full once the
    // window becomes usable.
    cbLoginAutoClick();
    emit Ready();
}

void TFirstForm::EnableButtons() {
    NewBut->setEnabled(true);
    LoginBut->setEnabled(true);
}

void TFirstForm::cbLoginAutoClick() {
    Counter = 10;
    if (cbLoginAuto->isChecked() && HasAccountToLogOn()) TimerLogin->SetEnabled(true);
}

// Writes both options to the ini file on every click, then stops the countdown and restarts it
// from 10 if auto-logon is still checked.
void TFirstForm::CheckBoxMouseUp() {
    formats::IniFile ini(m_dm.IniPath());
    ini.WriteBool("Config", "AutoLogin", cbLoginAuto->isChecked());
    ini.WriteBool("Config", "SavePassword", SaveBox->isChecked());
    ini.UpdateFile();
    m_dm.SavePassword = SaveBox->isChecked();
    // The data module writes the option back with the other start options; it must write this choice.
    m_dm.AutoLoginOption = cbLoginAuto->isChecked();
    StopAuto();
    if (cbLoginAuto->isChecked()) {
        Counter = 10;
        if (HasAccountToLogOn()) TimerLogin->SetEnabled(true);
    }
}

// Counts only while the box is both checked and enabled. With Counter at 10, the first tick shows
// "Login Automatically (9)" and the tenth reaches 0 and logs on with fromCountdown set, so
// AutoLogonActive stays true.
void TFirstForm::TimerLoginTimer() {
    if (!cbLoginAuto->isChecked() || !cbLoginAuto->isEnabled()) return;
    if (!HasAccountToLogOn()) {
        StopAuto();
        return;
    }
    --Counter;
    cbLoginAuto->setText(QString("%1 (%2)").arg(AutoCaption).arg(Counter));
    if (Counter <= 0) {
        m_dm.AutoLogonActive = true;
        LoginButClick(true);
        TimerLogin->SetEnabled(false);
    }
}

void TFirstForm::StopAuto() {
    TimerLogin->SetEnabled(false);
    cbLoginAuto->setText(AutoCaption);
}

// Any key stops the countdown. Return and Enter are consumed even while Login is disabled, so they
// never reach the focused control.
bool TFirstForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        StopAuto();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (LoginBut->isEnabled()) LoginButClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFirstForm::NameBoxChange(const QString& text) {
    StopAuto();
    // Text set from code can exceed the limit; the blocker keeps the clipping from running this
    // handler again.
    if (text.size() > MaxNickLength) {
        const QSignalBlocker block(NameBox);
        NameBox->setEditText(text.left(MaxNickLength));
        NameBox->lineEdit()->setCursorPosition(MaxNickLength);
    }
    // An exact match with a saved account fills in its password, whatever the save option says.
    if (const auto acc = m_dm.FindAccount(ToAnsi(NameBox->currentText()))) {
        m_dm.MailUser = acc->name;
        m_dm.MailPassword = acc->pass;
        PassEdit->setText(FromAnsi(acc->pass));
    }
}

void TFirstForm::LoginButClick(bool fromCountdown) {
    // A click by hand ends automatic logon for this session; only the countdown keeps it.
    if (!fromCountdown) m_dm.AutoLogonActive = false;
    StopAuto();
    m_dm.HighSpeed = rbHighSpeed->isChecked();
    // Stores the speed choice as "1" or "0" before the logon is checked, so it is kept even if
    // validation fails.
    m_dm.WriteOptLine(2, m_dm.HighSpeed ? "1" : "0");

    if (const auto acc = m_dm.FindAccount(ToAnsi(NameBox->currentText()))) {
        m_dm.MailUser = acc->name;
        // The saved password is used only for an automatic logon with an empty password field; a
        // typed password always wins.
        if (cbLoginAuto->isChecked() && PassEdit->text().isEmpty()) {
            m_dm.MailPassword = acc->pass;
            PassEdit->setText(FromAnsi(acc->pass));
        }
        m_dm.MailAddress = acc->email;
        const QSignalBlocker block(NameBox);
        NameBox->setEditText(FromAnsi(acc->name));
        UpdateCaption();
        lblVersion->setText(versionCaption() + FromAnsi(m_dm.MailAddress));
    }

    // Only the nickname is trimmed; the password is sent exactly as typed.
    const QByteArray nick = ToAnsi(NameBox->currentText().trimmed());
    const QByteArray pass = ToAnsi(PassEdit->text());
    if (!net::IsValidNickname(nick)) {
        ShowMessage(DialogKind::Error, LangText(17));
        NameBox->setFocus();
    } else if (pass.size() < net::MinPasswordLength) {
        ShowMessage(DialogKind::Error, LangText(18));
        PassEdit->setFocus();
    } else {
        // Nothing is sent while the connection is closed, but the buttons are disabled either way
        // and stay so until the data module calls EnableButtons.
        if (m_dm.MainClient->Active()) m_dm.SendCmd("Login", {nick, pass, m_dm.MacAddress, m_dm.PcId()});
        LoginBut->setEnabled(false);
        NewBut->setEnabled(false);
        formats::WriteIniString(m_dm.IniPath(), "Main", "UserName", nick);
        m_dm.SaveAccount(nick, m_dm.SavePassword ? pass : QByteArray(), nick + "@" + m_dm.MailDomain);
    }
    TimerLogin->SetEnabled(false);
}

void TFirstForm::NewButClick() {
    StopAuto();
    m_dm.AutoLogonActive = false;
    // NewForm is a QPointer and the form deletes itself on close, so a fresh form is made each
    // time it was closed before.
    if (!m_dm.NewForm) m_dm.NewForm = new TNewForm(m_dm);
    TNewForm* form = m_dm.NewForm;
    form->setTitles(LangText(12));
    // Being single-shot, the connection is removed after the one Closed it handles, so reopening
    // the form never stacks handlers.
    connect(
        form, &TNewForm::Closed, this,
        [this](bool registered) {
            show();
            // Only an account the server accepted is logged on; after "Exit" or a refusal the user decides.
            if (registered) LoginButClick();
            TimerLogin->SetEnabled(false);
        },
        Qt::SingleShotConnection);
    hide();
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
}

void TFirstForm::SelectRegisteredAccount(const QByteArray& nick, const QByteArray& password) {
    const QSignalBlocker block(NameBox);
    // Adds the nick when it is not already in the list, so it can always be selected.
    int index = NameBox->findText(FromAnsi(nick), Qt::MatchExactly);
    if (index < 0) {
        NameBox->addItem(FromAnsi(nick));
        index = NameBox->count() - 1;
    }
    NameBox->setCurrentIndex(index);
    PassEdit->setText(FromAnsi(password));
    show();
}

void TFirstForm::CloseAfterLogon() {
    // Set before close() so closeEvent knows this is not a user closing the window and leaves the
    // program running.
    m_closingForLogon = true;
    close();
    deleteLater();
}

void TFirstForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Ends the program only when the user closes the window before any main window exists, and
    // only if the hook is set.
    if (!m_closingForLogon && !m_dm.MainForm && m_dm.CloseApplication) m_dm.CloseApplication();
}

} // namespace korvex::session
