#include "session/ClientContext.h"

#include "formats/Dbf.h"
#include "formats/IniFile.h"
#include "formats/LineFile.h"
#include "formats/TableFile.h"
#include "net/Clock.h"
#include "net/Envelope.h"
#include "net/SendCommand.h"
#include "net/FramedConnection.h"
#include "platform/AppPaths.h"
#include "platform/Autostart.h"
#include "platform/CodePage.h"
#include "platform/MacAddress.h"
#include "platform/PcId.h"
#include "platform/Timer.h"
#include "session/Dialogs.h"
#include "session/LogonWindow.h"
#include "session/RegistrationDialog.h"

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

ClientContext* theContext = nullptr;

namespace {
constexpr int kMessageCount = 1024;

const QList<DbfField>& userFields() {
    static const QList<DbfField> fields = {{"Name", 'C', 30, 0},    {"Pass", 'C', 30, 0},
                                           {"Country", 'C', 10, 0}, {"Sex", 'C', 10, 0},
                                           {"Age", 'C', 10, 0},     {"email", 'C', 40, 0}};
    return fields;
}
} // namespace

QString fromAnsi(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1252");
    if (!decoder.isValid()) return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray toAnsi(const QString& text) {
    return platform::encodeCodePage(text, "windows-1252");
}

QString langText(TextId id) {
    return theContext ? fromAnsi(theContext->lang(int(id))) : QString();
}

ClientContext::ClientContext(QObject* parent) : QObject(parent) {
    messages.resize(kMessageCount);
    connection = new net::FramedConnection(this);
    reconnectTimer = new platform::Timer(10000, this);
    keepAliveTimer = new platform::Timer(1000, this);
    quitDelayTimer = new platform::Timer(1000, this);
    voicemailDownloadTimer = new platform::Timer(500, this);
    connect(connection, &net::FramedConnection::lookingUp, this, [this] { onLookup(); });
    connect(connection, &net::FramedConnection::connecting, this, [this] { onConnecting(); });
    connect(connection, &net::FramedConnection::connected, this, [this] { onConnected(); });
    connect(connection, &net::FramedConnection::disconnected, this, [this] { onDisconnected(); });
    connect(connection, &net::FramedConnection::frameReceived, this,
            [this](net::FramedConnection*, const QByteArray& frame) { onFrame(frame); });
    connect(reconnectTimer, &platform::Timer::OnTimer, this, [this] { checkConnection(); });
    connect(keepAliveTimer, &platform::Timer::OnTimer, this, [this] { sendKeepAlive(); });
    connect(quitDelayTimer, &platform::Timer::OnTimer, this, [this] { quitAfterDelay(); });
    keepAliveTimer->setEnabled(true);
    closeApplication = [] { QCoreApplication::quit(); };
    if (!theContext) theContext = this;
    registerSessionHandlers(*this);
}

ClientContext::~ClientContext() {
    if (theContext == this) theContext = nullptr;
}

QByteArray ClientContext::pcId() const {
    return platform::pcId();
}

QString ClientContext::iniPath() const {
    return AppPaths::pathIn(appDir, "korvex.ini");
}

QString ClientContext::userDbfPath() const {
    return AppPaths::pathIn(appDir, "Data/user.dbf");
}

void ClientContext::start() {
    if (appDir.isEmpty()) appDir = AppPaths::appDir();
    if (!appDir.endsWith('/')) appDir += '/';
    QDir().mkpath(appDir);
    // Folders first: user.dbf and the other files live in them.
    for (const char* folder :
         {"Data", "WebPages", "WebPages/Images", "Favorites", "Data/Sound", "Data/History", "Data/Lang"})
        QDir().mkpath(AppPaths::pathIn(appDir, folder));
    ensureUserTable();
    autoLogonActive = false;
    readStartOptions();
    writeStartOptions();
    codecTable.clear();
    roomPassword.clear();
    roomAdminCode.clear();
    restrictNoText = restrictNoVideo = restrictNoVoice = restrictNoAll = false;
    // Addresses open through the desktop (xdg-open); there is no browser to talk to directly.
    browserKind = "None";
    clientVersion = net::kProgramVersion;
    net::setLastSendTime(net::Clock::currentDateTime());
    ownNick.clear();
    ownPassword.clear();
    macAddress = platform::macAddress();

    const auto addr = formats::readLines(AppPaths::pathIn(appDir, "Data/addr.dat"));
    if (addr) {
        webHost = addr->value(0).trimmed();
        chatHost = addr->value(1).trimmed();
        chatPort = formats::safeNumber(addr->value(2).trimmed());
    } else {
        showMessage(DialogKind::Information, "Please Create file \"addr.dat\"");
    }
    const auto echo = formats::readLines(AppPaths::pathIn(appDir, "Data/EchoPreset.dat"));
    echoPresetName = echo ? echo->value(0) : QByteArray("Reverb.Distance Echo");

    readOptAndFont();

    const QString skinPath = AppPaths::pathIn(appDir, "Data/def.skn");
    if (!formats::readSkin(skinPath, skin)) {
        skin = formats::SkinSettings{};
        formats::writeSkin(skinPath, skin);
    }
    editColorHtml = formats::colorHtml(skin.editColor);
    writePageFiles();

    const QString country = AppPaths::pathIn(appDir, "Data/country.dat");
    if (QFileInfo::exists(country)) loadTableFile(countryTable, country);
}

void ClientContext::cleanUp() {
    const QString temp = AppPaths::pathIn(appDir, "Data/Temp");
    QDir dir(temp);
    if (!dir.exists()) return;
    for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(f);
}

// ---------------------------------------------------------------- configuration

void ClientContext::readStartOptions() {
    formats::IniFile ini(iniPath());
    startAtLogin = ini.readBool("CONFIG", "StartWithWindows", true);
    autoLoginOption = ini.readBool("CONFIG", "AutoLogin", true);
    applyStartAtLogin();
}

void ClientContext::writeStartOptions() {
    formats::IniFile ini(iniPath());
    ini.writeBool("CONFIG", "StartWithWindows", startAtLogin);
    ini.writeBool("CONFIG", "AutoLogin", autoLoginOption);
    ini.updateFile();
}

void ClientContext::writeStartAtLoginOption() {
    formats::IniFile ini(iniPath());
    ini.writeBool("CONFIG", "StartWithWindows", startAtLogin);
    ini.updateFile();
}

void ClientContext::applyStartAtLogin() {
    QString exe = executablePath;
    if (exe.isEmpty() && QCoreApplication::instance()) exe = QCoreApplication::applicationFilePath();
    platform::setStartAtLogin(startAtLogin, exe, qEnvironmentVariable("KORVEX_AUTOSTART_DIR"));
}

QByteArray ClientContext::detectLanguage(const QString& localeLanguageName) const {
    QString name = localeLanguageName.isEmpty() ? QLocale::languageToString(QLocale::system().language())
                                                : localeLanguageName;
    name = name.section(' ', 0, 0);
    QByteArray lang = toAnsi(name);
    if (lang == QByteArray("\xC7\xE1\xDA\xD1\xC8\xED\xC9") || name == "Arabic" ||
        name == QString::fromUtf8("العربية"))
        lang = "arabic";
    lang = lang.toLower();
    const QString file = AppPaths::pathIn(appDir, "Data/Lang/" + fromAnsi(lang) + ".txt");
    if (lang.isEmpty() || !QFileInfo::exists(file)) return "english";
    return lang;
}

void ClientContext::loadLanguage(const QByteArray& name) {
    const QByteArray lower = name.toLower();
    // A language name is a file name inside Data/Lang; anything that could leave the folder is no language.
    const bool safe =
        !lower.isEmpty() && !lower.contains('/') && !lower.contains('\\') && !lower.contains("..");
    QFile f(AppPaths::pathIn(appDir, "Data/Lang/" + fromAnsi(lower) + ".txt"));
    if (!safe || !f.open(QIODevice::ReadOnly)) {
        language = "english";
        return;
    }
    QByteArray text = f.readAll();
    messages = QList<QByteArray>(kMessageCount);
    int n = 0;
    qsizetype pos = 0;
    for (; n < kMessageCount; ++n) {
        const qsizetype end = text.indexOf("\r\n", pos);
        if (end < 0) {
            messages[n] = text.mid(pos);
            break;
        }
        messages[n] = text.mid(pos, end - pos);
        pos = end + 2;
    }
}

void ClientContext::saveFontConfig() {
    formats::writeLines(AppPaths::pathIn(appDir, "Data/font.dat"),
                        {language, QByteArray::number(fontCharset), fontName,
                         QByteArray::number(labelFontSize), QByteArray::number(buttonFontSize),
                         QByteArray::number(editFontSize), QByteArray::number(titleFontSize)});
    loadLanguage(language);
}

void ClientContext::writeOptLine(int index, const QByteArray& text) {
    if (index < 0) return;
    const QString path = AppPaths::pathIn(appDir, "Data/opt.dat");
    QList<QByteArray> lines = formats::readLines(path).value_or(QList<QByteArray>{});
    while (lines.size() <= index)
        lines.append(QByteArray());
    lines[index] = text;
    formats::writeLines(path, lines);
}

void ClientContext::readOptAndFont() {
    const QString optPath = AppPaths::pathIn(appDir, "Data/opt.dat");
    if (const auto opt = formats::readLines(optPath)) {
        savePassword = formats::safeNumber(opt->value(1)) != 0;
        highSpeed = opt->size() < 3 || formats::safeNumber(opt->value(2)) != 0;
    } else {
        formats::writeLines(optPath, {"", "1"});
        savePassword = true;
    }
    const QString fontPath = AppPaths::pathIn(appDir, "Data/font.dat");
    if (const auto font = formats::readLines(fontPath)) {
        const auto& l = *font;
        if (l.size() > 0) language = l[0];
        if (l.size() > 1) {
            bool ok = false;
            fontCharset = l[1].trimmed().toInt(&ok);
            if (!ok) fontCharset = 1;
        }
        if (l.size() > 2) fontName = l[2];
        if (l.size() > 3) labelFontSize = formats::safeNumber(l[3]);
        if (l.size() > 4) buttonFontSize = formats::safeNumber(l[4]);
        if (l.size() > 5) editFontSize = formats::safeNumber(l[5]);
        if (l.size() > 6) titleFontSize = formats::safeNumber(l[6]);
    } else {
        language = detectLanguage();
        fontCharset = 1;
        fontName = "Tahoma";
        labelFontSize = buttonFontSize = editFontSize = 8;
        titleFontSize = 10;
        formats::writeLines(fontPath, {language, "1", fontName, "8", "8", "8", "10"});
    }
    loadLanguage(language);
}

void ClientContext::writePageFiles() {
    const QByteArray bodyTag = "<BODY bgcolor=\"" + editColorHtml + "\" topmargin=\"0\">";
    const QByteArray single = "<HTML>" + bodyTag;
    formats::writeLines(AppPaths::pathIn(appDir, "Data/msg.html"), {single});
    formats::writeLines(AppPaths::pathIn(appDir, "Data/chat.html"), {single});
    QStringList pages = {"smile.html"};
    for (int n = 1; n <= 20; ++n)
        pages << QString("%1.html").arg(n);
    // Usually none of these pages exists: one listing of the folder answers for all of them (names matched as
    // AppPaths does, the exact spelling first), where looking each up would list the folder once per page.
    const QString dataDir = AppPaths::pathIn(appDir, "Data");
    const QStringList present = QDir(dataDir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& page : pages) {
        QString name = present.contains(page) ? page : QString();
        for (qsizetype i = 0; name.isEmpty() && i < present.size(); ++i)
            if (present[i].compare(page, Qt::CaseInsensitive) == 0) name = present[i];
        if (name.isEmpty()) continue;
        const QString path = dataDir + '/' + name;
        auto lines = formats::readLines(path);
        if (!lines) continue;
        // A page shorter than two lines gets the body line added instead of failing the start.
        while (lines->size() < 2)
            lines->append(QByteArray());
        (*lines)[1] = bodyTag;
        formats::writeLines(path, *lines);
    }
    for (const char* page : {"Data/chat.html", "Data/msg.html"}) {
        const QString path = AppPaths::pathIn(appDir, page);
        if (!QFileInfo::exists(path))
            formats::writeLines(path, {"<HTML><BODY bgcolor=\"#FEFFDF\" topmargin=\"0\">"});
    }
}

bool ClientContext::loadTableFile(MemoryTable& table, const QString& path) {
    const auto data = formats::readTableFile(path);
    if (!data) return false;
    QList<MemoryTable::Field> fields;
    for (const auto& f : data->fields)
        fields.append({f.name, f.size});
    table.setFields(fields);
    for (const auto& record : data->records)
        table.appendRow(record);
    table.first();
    return true;
}

// ---------------------------------------------------------------- saved accounts

void ClientContext::ensureUserTable() {
    const QString path = userDbfPath();
    if (QFileInfo::exists(path)) return;
    try {
        DbfTable::create(path, userFields());
    } catch (const formats::DbfError& e) {
        qWarning() << "cannot create" << path << e.what();
    }
}

void ClientContext::saveAccount(const QByteArray& name, const QByteArray& password, const QByteArray& email) {
    ensureUserTable();
    try {
        DbfTable t;
        t.open(userDbfPath());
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

QList<ClientContext::Account> ClientContext::accounts() const {
    QList<Account> list;
    try {
        DbfTable t;
        t.open(userDbfPath());
        for (t.first(); !t.eof(); t.next())
            if (!t.isDeleted())
                list.append({t.fieldValue("Name"), t.fieldValue("Pass"), t.fieldValue("email")});
    } catch (const formats::DbfError&) {
    }
    return list;
}

std::optional<ClientContext::Account> ClientContext::findAccount(const QByteArray& name) const {
    const QByteArray wanted = name.trimmed();
    for (const Account& a : accounts())
        if (a.name.trimmed() == wanted) return a;
    return std::nullopt;
}

// ---------------------------------------------------------------- codecs

void ClientContext::loadCodecInfo(const QByteArray& text) {
    codecTable.clear();
    for (const QByteArray& line : formats::splitLines(text)) {
        const qsizetype comma = line.indexOf(',');
        if (comma < 0) {
            codecTable.append({line, 0});
            continue;
        }
        bool ok = false;
        const int ms = line.mid(comma + 1).trimmed().toInt(&ok);
        codecTable.append({line.left(comma).toUpper(), ok ? ms : 4096});
    }
}

int ClientContext::getCodecBufferSize(const QByteArray& codec) const {
    int ms = 2500;
    const QByteArray wanted = codec.toUpper();
    for (const auto& [name, time] : codecTable)
        if (name == wanted) {
            ms = time;
            break;
        }
    if (arguments.size() > 1 && arguments[1].startsWith("EXTRABUFFER=", Qt::CaseInsensitive)) {
        bool ok = false;
        const int extra = arguments[1].mid(12).toInt(&ok);
        if (ok) ms += extra;
    }
    return ms;
}

// ---------------------------------------------------------------- connection

void ClientContext::sendCmd(const QByteArray& name, std::initializer_list<QByteArray> fields) {
    net::sendCommand(*connection, net::makeCommand(name, fields));
}

void ClientContext::sendCommandText(const QByteArray& commandText) {
    net::sendCommand(*connection, commandText);
}

void ClientContext::startConnection() {
    QByteArray host = chatHost;
    // With only a web host configured the command server is taken to be on that host; waiting disabled
    // forever for a host that is never contacted helps nobody.
    if (host.isEmpty()) host = webHost;
    if (host.isEmpty() || chatPort <= 0 || chatPort > 65535) return;
    if (connection->active()) return;
    try {
        connection->setHost(QString::fromLatin1(host));
        connection->setPort(quint16(chatPort));
    } catch (const net::FramedConnectionError&) {
        return; // an attempt is already under way
    }
    connection->setActive(true);
    // A failed first attempt raises no disconnect; the retry timer must run from the first attempt on.
    reconnectTimer->setEnabled(true);
}

void ClientContext::setTray(TrayState state) {
    tray = state;
    emit TrayStateChanged(state);
}

void ClientContext::onLookup() {
    if (logonWindow) logonWindow->setStatus("Lookup...");
    setTray(TrayState::Connecting);
}

void ClientContext::onConnecting() {
    if (logonWindow) logonWindow->setStatus("Connecting...");
    setTray(TrayState::Connecting);
}

void ClientContext::onConnected() {
    if (loggedIn && !ownNick.isEmpty() && !ownPassword.isEmpty() && !macAddress.isEmpty()) {
        // The lists stay as they were (marked as not current) until the logon is answered.
        sendCmd("Login", {ownNick, ownPassword, macAddress, pcId()});
        if (findRoomWindow) {
            if (const auto room = findRoomWindow())
                sendCmd("JoinRoom", {ownNick, room->group, room->room, roomPassword,
                                     room->invisible ? QByteArray("1") : QByteArray("0"), roomAdminCode});
        }
    }
    setTray(TrayState::On);
    playSystemSound("Connect.wav");
    // The version request travels uncompressed; encodeCommand knows it by its text.
    sendCmd("GetVersion");
}

void ClientContext::onDisconnected() {
    setTray(TrayState::Off);
    if (loggedIn || !logonWindow) {
        // The lists keep what they showed, marked as not current: emptying them would tell the user that
        // everybody went away. The next logon answer replaces them.
        setSessionOnline(false);
        if (mainWindow) mainWindow->repaintList();
    } else {
        logonWindow->setConnecting();
    }
    // A registration sent on the lost connection gets no answer: let the user send it again.
    if (registrationDialog && registrationDialog->awaitingReply()) registrationDialog->registrationRefused();
    if (!sessionEnded) reconnectTimer->setEnabled(true);
}

void ClientContext::setSessionOnline(bool online) {
    if (m_sessionOnline == online) return;
    m_sessionOnline = online;
    emit sessionOnlineChanged(online);
}

bool ClientContext::canSend() const {
    return connection && connection->active() && (!loggedIn || m_sessionOnline);
}

void ClientContext::onFrame(const QByteArray& frame) {
    FrameScope scope;
    QString error;
    const QByteArray text = net::decodeFrameBody(frame, &error);
    if (!error.isEmpty()) {
        showMessage(DialogKind::Error, error);
        return;
    }
    net::CommandReader reader(text);
    net::ParsedCommand cmd;
    while (reader.next(cmd)) {
        try {
            dispatcher.dispatch(cmd);
        } catch (const std::exception& e) {
            // One bad command must not stop the ones after it in the same frame.
            qWarning() << "handler for" << cmd.name << "failed:" << e.what();
        }
    }
}

void ClientContext::checkConnection() {
    reconnectTimer->setEnabled(false);
    if (sessionEnded) return;
    if (!connection->active()) connection->setActive(true);
    reconnectTimer->setEnabled(true);
}

void ClientContext::sendKeepAlive() {
    if (!connection->active()) return;
    if (net::lastSendTime().msecsTo(net::Clock::currentDateTime()) >= 20000) sendCmd("p", {ownNick});
}

void ClientContext::endSession() {
    sessionEnded = true;
    reconnectTimer->setEnabled(false);
    connection->setActive(false);
}

void ClientContext::quit() {
    if (mainWindow) mainWindow->deactivateInfoPanel();
    quitDelayTimer->setEnabled(true);
}

void ClientContext::quitAfterDelay() {
    quitDelayTimer->setEnabled(false);
    if (closeApplication) closeApplication();
}

void ClientContext::forgetMainWindow() {
    mainWindow = nullptr;
}

void ClientContext::playSystemSound(const QString& fileName) {
    const QString path = AppPaths::pathIn(appDir, "Data/Sound/" + fileName);
    if (fileName.contains('/') || !QFileInfo::exists(path)) return;
    lastSoundPlayed = fileName;
    if (qEnvironmentVariableIsSet("KORVEX_NO_SOUND")) return;
    if (!m_soundTried) {
        m_soundTried = true;
        QString error;
        m_sound = loadSoundPlayer(soundModuleCandidates(), &error);
        if (!m_sound) qWarning() << "system sounds are off:" << error;
    }
    if (m_sound) m_sound->play(path);
}

} // namespace korvex::session
