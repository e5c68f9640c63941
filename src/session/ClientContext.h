#pragma once

#include "session/CommandConnection.h"
#include "session/MemoryTable.h"
#include "session/ProgramSettings.h"
#include "session/SavedAccounts.h"
#include "session/SessionState.h"
#include "session/SoundPlayer.h"
#include "session/TextId.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace korvex::platform {
class Timer;
}

namespace korvex::session {

// A room window as the reconnection needs it.
struct RoomWindowRef {
    QByteArray group;
    QByteArray room;
    bool invisible = false;
};

// The open room windows as the session needs them: the reconnection joins the open room again and a forced
// log-off leaves it. The rooms layer provides it (ClientContext::roomWindowLookup).
class RoomWindowLookup {
public:
    virtual ~RoomWindowLookup() = default;
    // The room window the user was last in, if any is open.
    virtual std::optional<RoomWindowRef> current() const = 0;
    virtual void closeCurrent() = 0;
};

enum class TrayState { Off, Connecting, On };

// The kinds of alertRequested.
constexpr int kVoicemailAlert = 1;
constexpr int kContactAlert = 2;
constexpr int kMessageAlert = 3;

// The client's shared parts, one instance (theContext) for the whole run: the command connection, the program
// settings, the saved accounts and the session state, the shared tables, and what ties them together (the
// session commands, the re-logon after a lost connection, the program end, the system sounds).
class ClientContext : public QObject {
    Q_OBJECT
public:
    explicit ClientContext(QObject* parent = nullptr);
    ~ClientContext() override;

    // Start-up in the order the program relies on (folders, files, options, language, skin, page files,
    // tables).
    void start();
    // Empties Data/Temp.
    void cleanUp() { settings.cleanUp(); }

    CommandConnection connection;
    ProgramSettings settings;
    SavedAccounts accounts{settings};
    SessionState state;

    // Whether a window may send now: the command connection is open and, for a logged-on user, the session
    // is back.
    bool canSend() const;
    // The prebuffer time of a codec, with the command line's extra time.
    int codecBufferSize(const QByteArray& codec) const {
        return state.codecBufferSize(codec, settings.extraBufferMs());
    }
    // Subscribes handler(context, command) to the command its last parameter names (a CommandView): every
    // layer registers its handlers this way, e.g. ctx.listen(onChatMsg) for
    // void onChatMsg(ClientContext&, toClient::ChatMsg::View).
    template <class Handler> void listen(Handler handler) {
        using View = typename detail::ListenerArgument<Handler>::View;
        connection.dispatcher.on([this, handler](View c) { handler(*this, c); });
    }
    // Starts the command connection as the logon window's first show does.
    void startConnection() { connection.start(settings.commandHost(), settings.chatPort); }

    // ---- tables
    MemoryTable countryTable{{"N", 4}, {"Name", 24}};
    bool loadTableFile(MemoryTable& table, const QString& path);

    // The rooms layer's open room windows (not owned; none without the rooms layer).
    RoomWindowLookup* roomWindowLookup = nullptr;
    std::unique_ptr<RoomWindowLookup> roomWindowLookupOwner; // when the rooms layer made it

    // ---- program end and sounds
    // Ends the program a second from now (closeApplicationRequested).
    void quit();
    // A forced log-off: closes the command connection for good; no reconnection and no automatic logon
    // follow.
    void endSession() { connection.endSession(); }
    void playSystemSound(const QString& fileName);
    QString lastSoundPlayed;
    TrayState tray = TrayState::Off;
    platform::Timer* quitDelayTimer = nullptr;

signals:
    void trayStateChanged(korvex::session::TrayState state);
    // A notice for the desktop: which is kVoicemailAlert, kContactAlert ("... has just logged in") or
    // kMessageAlert (a message opened a new window).
    void alertRequested(int which, const QString& text);

    // ---- what the session commands tell the windows
    // The server's version reply allows this client: the logon window may be used.
    void versionAccepted();
    // The server refused the logon.
    void logonRefused();
    // The logon was accepted; the state holds the account. The main window appears now.
    void loggedOn();
    // The logon's lists have been requested: the logon and registration windows close.
    void logonFinished();
    // The server registered a new account (nick, field 3 of the reply) or refused it.
    void registrationAccepted(const QByteArray& nick, const QByteArray& password);
    void registrationRefused();
    // The logon is answered: the contact list starts afresh from what the server sends now, with the own
    // user as the server lists him.
    void presenceRestarted(const QByteArray& listedName, const QByteArray& country,
                           const QByteArray& colourText);
    // The contact list is to be repainted.
    void contactListChanged();
    // The program is about to end (the scrolling information panel stops).
    void quitStarted();
    // The program should end now (the application quits; tests count it).
    void closeApplicationRequested();

private:
    void setTray(TrayState state);
    void onConnected();
    void onDisconnected();
    // Made by the first sound (the sound module is loaded then); m_soundTried keeps a missing module from
    // being looked for again at every sound.
    std::unique_ptr<SoundPlayer> m_sound;
    bool m_soundTried = false;
};

extern ClientContext* theContext;

// Registers the handlers of the session commands (version, logon, forced log-off, keep-alive, registration
// reply, profile saved, server information) into the connection's dispatcher.
void registerSessionHandlers(ClientContext& ctx);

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
