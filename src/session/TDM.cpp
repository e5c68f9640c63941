/*
 * Holds the session's central object. It owns the command connection and its retry, ping and close
 * timers, reads and writes the configuration files under AppDir, keeps the saved accounts and the
 * codec table, and hands each command in a server frame to the dispatcher. The constructor wires
 * client events and timers to the handler methods and makes the first instance the global DM.
 * DataModuleCreate must run before paths and settings are used, since it fixes AppDir and creates
 * the folders and files the rest reads. A lost connection keeps the lists and marks the session
 * offline until the logon is answered again.
 */
#include "session/TDM.h"

#include "formats/Dbf.h"
#include "formats/IniFile.h"
#include "formats/LineFile.h"
#include "formats/TableFile.h"
#include "net/Clock.h"
#include "net/Envelope.h"
#include "net/SendCommand.h"
#include "net/TBBClient.h"
#include "platform/AppPaths.h"
#include "platform/Autostart.h"
#include "platform/CodePage.h"
#include "platform/MacAddress.h"
#include "platform/PcId.h"
#include "platform/Timer.h"
#include "session/Dialogs.h"
#include "session/TFirstForm.h"
#include "session/TNewForm.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QWidget>

namespace korvex::session {

using formats::DbfField;
using formats::DbfTable;
using platform::AppPaths;

// Points at the first TDM constructed; LangText returns empty text while it is null.
TDM* DM = nullptr;

namespace {
// Number of message slots; LoadLanguage keeps at most this many lines of a language file.
constexpr int MessageCount = 1024;

// The columns user.dbf is created with; SaveAccount and Accounts reach Name, Pass and email by
// these names.
const QList<DbfField>& userFields() {
    static const QList<DbfField> fields = {{"Name", 'C', 30, 0},    {"Pass", 'C', 30, 0},
                                           {"Country", 'C', 10, 0}, {"Sex", 'C', 10, 0},
                                           {"Age", 'C', 10, 0},     {"email", 'C', 40, 0}};
    return fields;
}
} // namespace

QString FromAnsi(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1252");
    // Without that codec the bytes are read as Latin-1, one character per byte.
    if (!decoder.isValid()) return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray ToAnsi(const QString& text) {
    return platform::EncodeCodePage(text, "windows-1252");
}

QString LangText(int n) {
    return DM ? FromAnsi(DM->Lang(n)) : QString();
}

TDM::TDM(QObject* parent) : QObject(parent) {
    // Messages has MessageCount entries even before LoadLanguage runs.
    Messages.resize(MessageCount);
    MainClient = new net::TBBClient(this);
    CheckConnectTimer = new platform::Timer(10000, this);
    PingTimer = new platform::Timer(1000, this);
    CloseTimer = new platform::Timer(1000, this);
    VoiceMailDLTimer = new platform::Timer(500, this);
    connect(MainClient, &net::TBBClient::OnLookup, this, [this] { MainClientLookup(); });
    connect(MainClient, &net::TBBClient::OnConnecting, this, [this] { MainClientConnecting(); });
    connect(MainClient, &net::TBBClient::OnConnect, this, [this] { MainClientConnect(); });
    connect(MainClient, &net::TBBClient::OnDisconnect, this, [this] { MainClientDisconnect(); });
    connect(MainClient, &net::TBBClient::OnRead, this,
            [this](net::TBBClient*, const QByteArray& frame) { MainClientRead(frame); });
    connect(CheckConnectTimer, &platform::Timer::OnTimer, this, [this] { CheckConnectTimerTimer(); });
    connect(PingTimer, &platform::Timer::OnTimer, this, [this] { PingTimerTimer(); });
    connect(CloseTimer, &platform::Timer::OnTimer, this, [this] { CloseTimerTimer(); });
    // Only the ping timer runs from the start; its handler returns at once while the client is
    // inactive.
    PingTimer->SetEnabled(true);
    // CloseTimerTimer calls this function, so the quit can be replaced by other code.
    CloseApplication = [] { QCoreApplication::quit(); };
    // Only the first instance becomes DM; the destructor clears DM only if it still points here.
    if (!DM) DM = this;
    RegisterSessionHandlers(*this);
}

TDM::~TDM() {
    if (DM == this) DM = nullptr;
}

QByteArray TDM::PcId() const {
    return platform::PcId();
}

QString TDM::IniPath() const {
    return AppPaths::PathIn(AppDir, "korvex.ini");
}

QString TDM::UserDbfPath() const {
    return AppPaths::PathIn(AppDir, "Data/user.dbf");
}

void TDM::DataModuleCreate() {
    // An AppDir set before this call is kept; only an empty one takes the default. A trailing
    // slash is added, so "app" becomes "app/".
    if (AppDir.isEmpty()) AppDir = AppPaths::AppDir();
    if (!AppDir.endsWith('/')) AppDir += '/';
    QDir().mkpath(AppDir);
    // Folders first: user.dbf and the other files live in them.
    for (const char* folder :
         {"Data", "WebPages", "WebPages/Images", "Favorites", "Data/Sound", "Data/History", "Data/Lang"})
        QDir().mkpath(AppPaths::PathIn(AppDir, folder));
    EnsureUserTable();
    AutoLogonActive = false;
    // Read then write: the write puts both options into korvex.ini, so a file lacking them gets
    // the defaults written out.
    ReadStartOptions();
    WriteStartOptions();
    CodecTable.clear();
    RoomPassword.clear();
    RoomAdminCode.clear();
    // Values of any earlier session are reset.
    RestrictNoText = RestrictNoVideo = RestrictNoVoice = RestrictNoAll = false;
    // Addresses open through the desktop (xdg-open); there is no browser to talk to directly.
    BrowserKind = "None";
    ClientVersion = net::kProgramVersion;
    net::SetLastSendTime(net::Clock::Now());
    OwnNick.clear();
    OwnPassword.clear();
    MacAddress = platform::MacAddress();

    const auto addr = formats::ReadLines(AppPaths::PathIn(AppDir, "Data/addr.dat"));
    if (addr) {
        WebHost = addr->value(0).trimmed();
        ChatHost = addr->value(1).trimmed();
        // The third line is the command port; StartConnection refuses any port outside 1..65535.
        ChatPort = formats::SafeNumber(addr->value(2).trimmed());
    } else {
        // A missing addr.dat is only reported; the hosts stay as they were, and StartConnection
        // does nothing while both are empty.
        ShowMessage(DialogKind::Information, "Please Create file \"addr.dat\"");
    }
    const auto echo = formats::ReadLines(AppPaths::PathIn(AppDir, "Data/EchoPreset.dat"));
    EchoPresetName = echo ? echo->value(0) : QByteArray("Reverb.Distance Echo");

    ReadOptAndFont();

    const QString skinPath = AppPaths::PathIn(AppDir, "Data/def.skn");
    // A missing or unreadable skin is replaced by defaults and written back, so the next start
    // finds it.
    if (!formats::ReadSkin(skinPath, Skin)) {
        Skin = formats::SkinSettings{};
        formats::WriteSkin(skinPath, Skin);
    }
    // WritePageFiles uses EditColorHtml, so it must be set before that call.
    EditColorHtml = formats::ColorHtml(Skin.EditColor);
    WritePageFiles();

    const QString country = AppPaths::PathIn(AppDir, "Data/country.dat");
    // The country table is optional; without the file CountryTable stays as it was.
    if (QFileInfo::exists(country)) LoadTableFile(CountryTable, country);
}

void TDM::DataModuleDestroy() {
    const QString temp = AppPaths::PathIn(AppDir, "Data/Temp");
    QDir dir(temp);
    if (!dir.exists()) return;
    // Only files (hidden ones too) are removed; subfolders and Data/Temp itself stay.
    for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(f);
}

// ---------------------------------------------------------------- configuration

void TDM::ReadStartOptions() {
    formats::IniFile ini(IniPath());
    // Both options default to true when the ini lacks them; the autostart setting is applied on
    // every read.
    StartWithWindows = ini.ReadBool("CONFIG", "StartWithWindows", true);
    AutoLoginOption = ini.ReadBool("CONFIG", "AutoLogin", true);
    ApplyStartWithWindows();
}

void TDM::WriteStartOptions() {
    formats::IniFile ini(IniPath());
    ini.WriteBool("CONFIG", "StartWithWindows", StartWithWindows);
    ini.WriteBool("CONFIG", "AutoLogin", AutoLoginOption);
    // Nothing reaches the disk before UpdateFile.
    ini.UpdateFile();
}

void TDM::WriteStartWithWindowsOption() {
    formats::IniFile ini(IniPath());
    ini.WriteBool("CONFIG", "StartWithWindows", StartWithWindows);
    ini.UpdateFile();
}

void TDM::ApplyStartWithWindows() {
    QString exe = ExecutablePath;
    // ExecutablePath overrides the running program's path; with neither, an empty path is passed.
    if (exe.isEmpty() && QCoreApplication::instance()) exe = QCoreApplication::applicationFilePath();
    platform::SetStartWithWindows(StartWithWindows, exe, qEnvironmentVariable("KORVEX_AUTOSTART_DIR"));
}

QByteArray TDM::DetectLanguage(const QString& localeLanguageName) const {
    QString name = localeLanguageName.isEmpty() ? QLocale::languageToString(QLocale::system().language())
                                                : localeLanguageName;
    // Only the first word counts: "Norwegian Bokmal" becomes "Norwegian".
    name = name.section(' ', 0, 0);
    QByteArray lang = ToAnsi(name);
    if (lang == QByteArray("\xC7\xE1\xDA\xD1\xC8\xED\xC9") || name == "Arabic" ||
        name == QString::fromUtf8("العربية"))
        lang = "arabic";
    lang = lang.toLower();
    const QString file = AppPaths::PathIn(AppDir, "Data/Lang/" + FromAnsi(lang) + ".txt");
    // The name must match a file Data/Lang/<name>.txt: "French" gives "french" only if french.txt
    // exists, otherwise "english".
    if (lang.isEmpty() || !QFileInfo::exists(file)) return "english";
    return lang;
}

void TDM::LoadLanguage(const QByteArray& name) {
    const QByteArray lower = name.toLower();
    // A language name is a file name inside Data/Lang; anything that could leave the folder is no language.
    const bool safe =
        !lower.isEmpty() && !lower.contains('/') && !lower.contains('\\') && !lower.contains("..");
    QFile f(AppPaths::PathIn(AppDir, "Data/Lang/" + FromAnsi(lower) + ".txt"));
    // On failure Messages is left untouched and only Language is reset.
    if (!safe || !f.open(QIODevice::ReadOnly)) {
        Language = "english";
        return;
    }
    QByteArray text = f.readAll();
    // Fresh empty slots, so lines a shorter file lacks read as empty instead of keeping a previous
    // language's text.
    Messages = QList<QByteArray>(MessageCount);
    int n = 0;
    qsizetype pos = 0;
    for (; n < MessageCount; ++n) {
        // Lines split on CRLF only, so a bare LF stays inside a message; "a\r\nb" gives
        // Messages[0] = "a" and Messages[1] = "b". Lines past the 1024th are dropped.
        const qsizetype end = text.indexOf("\r\n", pos);
        if (end < 0) {
            Messages[n] = text.mid(pos);
            break;
        }
        Messages[n] = text.mid(pos, end - pos);
        pos = end + 2;
    }
}

void TDM::SaveFontConfig() {
    formats::WriteLines(AppPaths::PathIn(AppDir, "Data/font.dat"),
                        {Language, QByteArray::number(FontCharset), FontName,
                         QByteArray::number(LabelFontSize), QByteArray::number(ButtonFontSize),
                         QByteArray::number(EditFontSize), QByteArray::number(TitleFontSize)});
    // Language may have changed, so the messages are loaded again.
    LoadLanguage(Language);
}

void TDM::WriteOptLine(int index, const QByteArray& text) {
    // Negative indexes are ignored; a larger index pads opt.dat with empty lines, so index 3 on a
    // one-line file writes four lines.
    if (index < 0) return;
    const QString path = AppPaths::PathIn(AppDir, "Data/opt.dat");
    QList<QByteArray> lines = formats::ReadLines(path).value_or(QList<QByteArray>{});
    while (lines.size() <= index)
        lines.append(QByteArray());
    lines[index] = text;
    formats::WriteLines(path, lines);
}

void TDM::ReadOptAndFont() {
    const QString optPath = AppPaths::PathIn(AppDir, "Data/opt.dat");
    if (const auto opt = formats::ReadLines(optPath)) {
        SavePassword = formats::SafeNumber(opt->value(1)) != 0;
        HighSpeed = opt->size() < 3 || formats::SafeNumber(opt->value(2)) != 0;
    } else {
        // A new opt.dat gets an empty first line and password saving on; HighSpeed keeps the value
        // it had.
        formats::WriteLines(optPath, {"", "1"});
        SavePassword = true;
    }
    const QString fontPath = AppPaths::PathIn(AppDir, "Data/font.dat");
    if (const auto font = formats::ReadLines(fontPath)) {
        const auto& l = *font;
        // Each value is taken only when its line exists; absent ones keep their current values,
        // and a charset that is not a number falls back to 1.
        if (l.size() > 0) Language = l[0];
        if (l.size() > 1) {
            bool ok = false;
            FontCharset = l[1].trimmed().toInt(&ok);
            if (!ok) FontCharset = 1;
        }
        if (l.size() > 2) FontName = l[2];
        if (l.size() > 3) LabelFontSize = formats::SafeNumber(l[3]);
        if (l.size() > 4) ButtonFontSize = formats::SafeNumber(l[4]);
        if (l.size() > 5) EditFontSize = formats::SafeNumber(l[5]);
        if (l.size() > 6) TitleFontSize = formats::SafeNumber(l[6]);
    } else {
        // With no font.dat the defaults are set and written out, so the next start reads them
        // back.
        Language = DetectLanguage();
        FontCharset = 1;
        FontName = "Tahoma";
        LabelFontSize = ButtonFontSize = EditFontSize = 8;
        TitleFontSize = 10;
        formats::WriteLines(fontPath, {Language, "1", FontName, "8", "8", "8", "10"});
    }
    LoadLanguage(Language);
}

void TDM::WritePageFiles() {
    const QByteArray bodyTag = "<BODY bgcolor=\"" + EditColorHtml + "\" topmargin=\"0\">";
    const QByteArray single = "<HTML>" + bodyTag;
    formats::WriteLines(AppPaths::PathIn(AppDir, "Data/msg.html"), {single});
    formats::WriteLines(AppPaths::PathIn(AppDir, "Data/chat.html"), {single});
    // smile.html plus 1.html to 20.html: 21 pages.
    QStringList pages = {"smile.html"};
    for (int n = 1; n <= 20; ++n)
        pages << QString("%1.html").arg(n);
    // Usually none of these pages exists: one listing of the folder answers for all of them (names matched as
    // AppPaths does, the exact spelling first), where looking each up would list the folder once per page.
    const QString dataDir = AppPaths::PathIn(AppDir, "Data");
    const QStringList present = QDir(dataDir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& page : pages) {
        // An exact name wins; otherwise the first case-insensitive match in the listing is used.
        QString name = present.contains(page) ? page : QString();
        for (qsizetype i = 0; name.isEmpty() && i < present.size(); ++i)
            if (present[i].compare(page, Qt::CaseInsensitive) == 0) name = present[i];
        if (name.isEmpty()) continue;
        const QString path = dataDir + '/' + name;
        auto lines = formats::ReadLines(path);
        if (!lines) continue;
        // A page shorter than two lines gets the body line added instead of failing the start.
        while (lines->size() < 2)
            lines->append(QByteArray());
        (*lines)[1] = bodyTag;
        formats::WriteLines(path, *lines);
    }
    for (const char* page : {"Data/chat.html", "Data/msg.html"}) {
        const QString path = AppPaths::PathIn(AppDir, page);
        // Acts only when a file is still absent after the writes above, and uses a fixed colour
        // instead of EditColorHtml.
        if (!QFileInfo::exists(path))
            formats::WriteLines(path, {"<HTML><BODY bgcolor=\"#FEFFDF\" topmargin=\"0\">"});
    }
}

bool TDM::LoadTableFile(MemoryTable& table, const QString& path) {
    const auto data = formats::ReadTableFile(path);
    // An unreadable file returns false before the table is touched; otherwise every record is
    // appended and the table moved to its first row.
    if (!data) return false;
    QList<MemoryTable::Field> fields;
    for (const auto& f : data->fields)
        fields.append({f.name, f.size});
    table.SetFields(fields);
    for (const auto& record : data->records)
        table.AppendRow(record);
    table.First();
    return true;
}

// ---------------------------------------------------------------- saved accounts

void TDM::EnsureUserTable() {
    const QString path = UserDbfPath();
    // An existing file is never recreated; a failed create is only logged, and later opens fail
    // inside their own try blocks.
    if (QFileInfo::exists(path)) return;
    try {
        DbfTable::Create(path, userFields());
    } catch (const formats::DbfError& e) {
        qWarning() << "cannot create" << path << e.what();
    }
}

void TDM::SaveAccount(const QByteArray& name, const QByteArray& password, const QByteArray& email) {
    EnsureUserTable();
    try {
        DbfTable t;
        t.Open(UserDbfPath());
        // The given name is trimmed and matched case-insensitively. An existing account gets only
        // its password replaced and keeps its e-mail; a new one stores the e-mail lower-cased.
        if (t.Locate("Name", name.trimmed(), Qt::CaseInsensitive)) {
            t.SetFieldValue("Pass", password);
        } else {
            t.Append();
            t.SetFieldValue("Name", name);
            t.SetFieldValue("Pass", password);
            t.SetFieldValue("email", email.toLower());
        }
        t.Post();
    } catch (const formats::DbfError& e) {
        // A damaged table is left as it is rather than overwritten: it may hold other accounts.
        qWarning() << "saved accounts not updated:" << e.what();
    }
}

QList<TDM::Account> TDM::Accounts() const {
    QList<Account> list;
    // Deleted records are skipped; a table error ends the listing with what was read so far,
    // possibly nothing.
    try {
        DbfTable t;
        t.Open(UserDbfPath());
        for (t.First(); !t.Eof(); t.Next())
            if (!t.IsDeleted())
                list.append({t.FieldValue("Name"), t.FieldValue("Pass"), t.FieldValue("email")});
    } catch (const formats::DbfError&) {
    }
    return list;
}

std::optional<TDM::Account> TDM::FindAccount(const QByteArray& name) const {
    const QByteArray wanted = name.trimmed();
    for (const Account& a : Accounts())
        if (a.name.trimmed() == wanted) return a;
    return std::nullopt;
}

// ---------------------------------------------------------------- codecs

void TDM::LoadCodecInfo(const QByteArray& text) {
    // Rebuilt from scratch on each call, with the same rules as SessionState::loadCodecInfo.
    CodecTable.clear();
    for (const QByteArray& line : formats::SplitLines(text)) {
        const qsizetype comma = line.indexOf(',');
        if (comma < 0) {
            CodecTable.append({line, 0});
            continue;
        }
        bool ok = false;
        const int ms = line.mid(comma + 1).trimmed().toInt(&ok);
        CodecTable.append({line.left(comma).toUpper(), ok ? ms : 4096});
    }
}

int TDM::GetCodecBufferSize(const QByteArray& codec) const {
    int ms = 2500;
    const QByteArray wanted = codec.toUpper();
    for (const auto& [name, time] : CodecTable)
        if (name == wanted) {
            ms = time;
            break;
        }
    // A second program argument "EXTRABUFFER=n", in any case, adds n ms: GSM at 1800 with
    // EXTRABUFFER=500 gives 2300. A non-numeric n adds nothing.
    if (Arguments.size() > 1 && Arguments[1].startsWith("EXTRABUFFER=", Qt::CaseInsensitive)) {
        bool ok = false;
        const int extra = Arguments[1].mid(12).toInt(&ok);
        if (ok) ms += extra;
    }
    return ms;
}

// ---------------------------------------------------------------- connection

void TDM::SendCmd(const QByteArray& name, std::initializer_list<QByteArray> fields) {
    net::SendCommand(*MainClient, net::MakeCommand(name, fields));
}

void TDM::StartConnection() {
    QByteArray host = ChatHost;
    // With only a web host configured the command server is taken to be on that host; waiting disabled
    // forever for a host that is never contacted helps nobody.
    if (host.isEmpty()) host = WebHost;
    // Nothing happens without a host, with a port outside 1..65535, or while the client is already
    // active.
    if (host.isEmpty() || ChatPort <= 0 || ChatPort > 65535) return;
    if (MainClient->Active()) return;
    try {
        MainClient->SetHost(QString::fromLatin1(host));
        // The range check above keeps this cast lossless.
        MainClient->SetPort(quint16(ChatPort));
    } catch (const net::TBBClientError&) {
        return; // an attempt is already under way
    }
    MainClient->SetActive(true);
    // A failed first attempt raises no disconnect; the retry timer must run from the first attempt on.
    CheckConnectTimer->SetEnabled(true);
}

void TDM::setTray(TrayState state) {
    Tray = state;
    // The signal goes out on every call, even when the state is unchanged.
    emit TrayStateChanged(state);
}

void TDM::MainClientLookup() {
    if (FirstForm) FirstForm->SetStatus("Lookup...");
    setTray(TrayState::Connecting);
}

void TDM::MainClientConnecting() {
    if (FirstForm) FirstForm->SetStatus("Connecting...");
    setTray(TrayState::Connecting);
}

void TDM::MainClientConnect() {
    // Reconnecting a logged-on session: the logon goes out again only with nick, password and MAC
    // address all known, then the current room window, if any, is rejoined with the stored room
    // password and admin code.
    if (LoggedIn && !OwnNick.isEmpty() && !OwnPassword.isEmpty() && !MacAddress.isEmpty()) {
        // The lists stay as they were (marked as not current) until the logon is answered.
        SendCmd("Login", {OwnNick, OwnPassword, MacAddress, PcId()});
        if (!ChatFormTable.Eof() && FindRoomWindow) {
            if (const auto room = FindRoomWindow(ChatFormTable.Value("FormName")))
                SendCmd("JoinRoom", {OwnNick, room->group, room->room, RoomPassword,
                                     room->invisible ? QByteArray("1") : QByteArray("0"), RoomAdminCode});
        }
    }
    setTray(TrayState::On);
    PlaySystemSound("Connect.wav");
    // The version request travels uncompressed; EncodeCommand knows it by its text.
    SendCmd("GetVersion");
}

void TDM::MainClientDisconnect() {
    setTray(TrayState::Off);
    // A logged-on session, or one without a logon window, goes offline; otherwise the logon window
    // shows that it is connecting again.
    if (LoggedIn || !FirstForm) {
        // The lists keep what they showed, marked as not current: emptying them would tell the user that
        // everybody went away. The next logon answer replaces them.
        SetSessionOnline(false);
        if (MainForm) MainForm->RepaintList();
    } else {
        FirstForm->SetConnecting();
    }
    // A registration sent on the lost connection gets no answer: let the user send it again.
    if (NewForm && NewForm->AwaitingReply()) NewForm->RegistrationRefused();
    // Retries continue unless EndSession has run.
    if (!SessionEnded) CheckConnectTimer->SetEnabled(true);
}

void TDM::SetSessionOnline(bool online) {
    // Emits only on a real change.
    if (m_sessionOnline == online) return;
    m_sessionOnline = online;
    emit SessionOnlineChanged(online);
}

bool TDM::CanSend() const {
    // Before logon an active client may send; after logon the session must also be back online.
    return MainClient && MainClient->Active() && (!LoggedIn || m_sessionOnline);
}

void TDM::ForgetPresence() {
    // Rows are walked from the end, so a deletion does not shift rows still to visit. Every AIM
    // node goes but only other users' AIM rows; all PIM rows go.
    for (int r = AUserTable.RecordCount() - 1; r >= 0; --r) {
        const QByteArray name = AUserTable.ValueAt(r, "Name");
        // The own node goes too (the logon adds it again); the own row stays.
        if (MainForm) MainForm->DeleteContactNode("AIM", name);
        if (name.compare(OwnNick, Qt::CaseInsensitive) != 0) AUserTable.DeleteRow(r);
    }
    for (int r = PUserTable.RecordCount() - 1; r >= 0; --r) {
        if (MainForm) MainForm->DeleteContactNode("PIM", PUserTable.ValueAt(r, "Name"));
        PUserTable.DeleteRow(r);
    }
}

void TDM::MainClientRead(const QByteArray& frame) {
    FrameScope scope;
    QString error;
    const QByteArray text = net::DecodeFrameBody(frame, &error);
    // A frame that fails to decode is reported and none of its commands run.
    if (!error.isEmpty()) {
        ShowMessage(DialogKind::Error, error);
        return;
    }
    net::CommandReader reader(text);
    net::ParsedCommand cmd;
    while (reader.Next(cmd)) {
        try {
            Dispatcher.Dispatch(cmd);
        } catch (const std::exception& e) {
            // One bad command must not stop the ones after it in the same frame.
            qWarning() << "handler for" << cmd.name << "failed:" << e.what();
        }
    }
}

void TDM::CheckConnectTimerTimer() {
    // Stopped during the attempt and started again after it, so it keeps firing until SessionEnded
    // is set.
    CheckConnectTimer->SetEnabled(false);
    if (SessionEnded) return;
    if (!MainClient->Active()) MainClient->SetActive(true);
    CheckConnectTimer->SetEnabled(true);
}

void TDM::PingTimerTimer() {
    if (!MainClient->Active()) return;
    // A ping goes out only after 20000 ms without any send, so regular traffic makes it
    // unnecessary.
    if (net::LastSendTime().msecsTo(net::Clock::Now()) >= 20000) SendCmd("p", {OwnNick});
}

void TDM::EndSession() {
    // SessionEnded stops both the disconnect handler and the retry timer from reconnecting.
    SessionEnded = true;
    CheckConnectTimer->SetEnabled(false);
    MainClient->SetActive(false);
}

void TDM::Quit() {
    if (MainForm) MainForm->DeactivateInfoPanel();
    // The quit waits for the close timer's first tick, which stops the timer before calling
    // CloseApplication.
    CloseTimer->SetEnabled(true);
}

void TDM::CloseTimerTimer() {
    CloseTimer->SetEnabled(false);
    if (CloseApplication) CloseApplication();
}

void TDM::ClearMainWindowPointer() {
    MainForm = nullptr;
}

void TDM::PlaySystemSound(const QString& fileName) {
    const QString path = AppPaths::PathIn(AppDir, "Data/Sound/" + fileName);
    // Names with a slash, or files not in Data/Sound, play nothing; LastSoundPlayed records
    // existing names even when KORVEX_NO_SOUND silences them.
    if (fileName.contains('/') || !QFileInfo::exists(path)) return;
    LastSoundPlayed = fileName;
    if (qEnvironmentVariableIsSet("KORVEX_NO_SOUND")) return;
    // The module is loaded once, on the first sound; after a failure no later call tries again and
    // sounds stay off.
    if (!m_soundTried) {
        m_soundTried = true;
        QString error;
        m_sound = loadSoundPlayer(soundModuleCandidates(), &error);
        if (!m_sound) qWarning() << "system sounds are off:" << error;
    }
    if (m_sound) m_sound->play(path);
}

} // namespace korvex::session
