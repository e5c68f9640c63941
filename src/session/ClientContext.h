#pragma once

#include "formats/SkinFile.h"
#include "net/Command.h"
#include "net/Version.h"
#include "session/CommandDispatcher.h"
#include "session/MainWindowApi.h"
#include "session/MemoryTable.h"
#include "session/SoundPlayer.h"
#include "session/TextId.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>

namespace korvex::net {
class FramedConnection;
}
namespace korvex::platform {
class Timer;
}

namespace korvex::session {

class LogonWindow;
class RegistrationDialog;

// A room window as the reconnection needs it (the rooms layer answers through ClientContext::findRoomWindow).
struct RoomWindowRef {
    QByteArray group;
    QByteArray room;
    bool invisible = false;
};

enum class TrayState { Off, Connecting, On };

// The data module: the command connection, the shared tables, the timers, the start-up values and the session
// values. One instance (theContext) lives for the whole run.
class ClientContext : public QObject {
    Q_OBJECT
public:
    explicit ClientContext(QObject* parent = nullptr);
    ~ClientContext() override;

    // Start-up in the order the program relies on (folders, files, options, language, skin, page files,
    // tables).
    void start();
    // Empties Data/Temp.
    void cleanUp();

    // ---- start-up values
    QString appDir;
    QByteArray clientVersion = net::kProgramVersion;
    QByteArray macAddress;
    QByteArray webHost;
    QByteArray chatHost;
    int chatPort = 0;
    QByteArray browserKind = "None";
    QByteArray echoPresetName;
    QByteArray editColorHtml;
    QByteArray mailDomain = "korvex.chat";
    QStringList arguments; // command line, program name first
    QString executablePath;

    // ---- configuration and language
    QByteArray language;
    int fontCharset = 0;
    QByteArray fontName;
    int labelFontSize = 0, buttonFontSize = 0, editFontSize = 0, titleFontSize = 0;
    QList<QByteArray> messages; // 1024 entries
    QByteArray lang(int n) const { return n >= 0 && n < messages.size() ? messages[n] : QByteArray(); }
    bool autoLoginOption = true;
    formats::SkinSettings skin;

    QByteArray detectLanguage(const QString& localeLanguageName = {}) const;
    void loadLanguage(const QByteArray& name);
    void saveFontConfig();
    void writeOptLine(int index, const QByteArray& text);
    void readOptAndFont();
    void readStartOptions();
    void writeStartOptions();
    void writeStartAtLoginOption();
    void applyStartAtLogin();
    QString iniPath() const;
    void writePageFiles();

    // ---- session values
    QByteArray ownNick, ownPassword, ownCountry, userType, ownEmail, ownFullName;
    bool restrictNoText = false, restrictNoVideo = false, restrictNoVoice = false, restrictNoAll = false;
    int soundPort = 0, videoPort = 0;
    bool loggedIn = false, holdsMic = false, autoLogonActive = false, savePassword = false, highSpeed = false;
    bool startAtLogin = true;
    QByteArray roomPassword, roomAdminCode;
    // False from the loss of a logged-on session's command connection until the logon is answered again: the
    // windows then say so, show their lists as they were when it was lost, and refuse to send.
    bool sessionOnline() const { return m_sessionOnline; }
    void setSessionOnline(bool online);
    // Whether a window may send now: the command connection is open and, for a logged-on user, the session
    // is back.
    bool canSend() const;
    QByteArray mailUser, mailPassword, mailAddress;
    QByteArray pcId() const;

    // ---- tables
    MemoryTable countryTable{{"N", 4}, {"Name", 24}};
    bool loadTableFile(MemoryTable& table, const QString& path);

    // ---- saved accounts (Data/user.dbf)
    QString userDbfPath() const;
    void ensureUserTable();
    void saveAccount(const QByteArray& name, const QByteArray& password, const QByteArray& email);
    struct Account {
        QByteArray name, pass, email;
    };
    QList<Account> accounts() const;
    std::optional<Account> findAccount(const QByteArray& name) const; // exact

    // ---- codecs
    void loadCodecInfo(const QByteArray& text);
    int getCodecBufferSize(const QByteArray& codec) const;
    QList<std::pair<QByteArray, int>> codecTable;

    // ---- components
    net::FramedConnection* connection = nullptr;
    platform::Timer* reconnectTimer = nullptr;
    platform::Timer* keepAliveTimer = nullptr;
    platform::Timer* quitDelayTimer = nullptr;
    platform::Timer* voicemailDownloadTimer = nullptr;
    CommandDispatcher dispatcher;

    // Sends one command on the command connection (nothing while it is closed).
    void sendCmd(const QByteArray& name, std::initializer_list<QByteArray> fields = {});
    // Sends a whole command text, as net::buildCommand makes it.
    void sendCommandText(const QByteArray& commandText);
    // Starts the command connection as the logon window's first show does.
    void startConnection();

    // ---- windows and hooks of the layers above
    QPointer<LogonWindow> logonWindow;
    QPointer<RegistrationDialog> registrationDialog;
    MainWindowApi* mainWindow = nullptr;
    std::function<MainWindowApi*()> mainWindowFactory;
    // The room window the reconnection joins again and a forced log-off leaves (none while no room is open).
    std::function<std::optional<RoomWindowRef>()> findRoomWindow;
    std::function<void()> closeRoomWindow;
    std::function<void()> openVoicemailStore;
    std::function<void(bool visible)> showFileTransfers;
    // Ends the program (closing the hidden main form); tests replace it.
    std::function<void()> closeApplication;

    // ---- program end and sounds
    void quit();
    // A forced log-off: closes the command connection for good; no reconnection and no automatic logon
    // follow.
    void endSession();
    bool sessionEnded = false;
    void playSystemSound(const QString& fileName);
    QString lastSoundPlayed;
    TrayState tray = TrayState::Off;

    // ---- connection events and handlers
    void onLookup();
    void onConnecting();
    void onConnected();
    void onDisconnected();
    void onFrame(const QByteArray& frame);
    void checkConnection();
    void sendKeepAlive();
    void quitAfterDelay();
    void forgetMainWindow();

signals:
    void TrayStateChanged(korvex::session::TrayState state);
    void sessionOnlineChanged(bool online);
    void mainWindowCreated();
    // A contact alert ("... has just logged in") or a voicemail alert for the desktop alerts.
    void alertRequested(int which, const QString& text);

private:
    void setTray(TrayState state);
    // Made by the first sound (the sound module is loaded then); m_soundTried keeps a missing module from
    // being looked for again at every sound.
    std::unique_ptr<SoundPlayer> m_sound;
    bool m_soundTried = false;
    bool m_sessionOnline = false;
};

extern ClientContext* theContext;

// Registers the handlers of the session commands (version, logon, forced log-off, keep-alive, registration
// reply, profile saved, server information) into dm.Dispatcher.
void registerSessionHandlers(ClientContext& dm);

// What the windows say while a logged-on session has lost its connection, and why nothing is sent then.
inline constexpr char kNotConnectedNotice[] = "Not connected to the server: reconnecting...";
inline constexpr char kNotSentNotConnected[] =
    "Not sent: there is no connection to the server. Reconnecting...";

// A language text as shown in the UI.
QString langText(TextId id);
// Bytes of the ANSI code page <-> text at the UI edge.
QString fromAnsi(const QByteArray& bytes);
QByteArray toAnsi(const QString& text);

} // namespace korvex::session
