#pragma once

#include "net/RoomValues.h"
#include "session/SessionState.h"
#include "voice/FloorText.h"
#include "voice/VoiceEngine.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace korvex::platform {
class Timer;
}
namespace korvex::rooms {
class RoomUserList;
}
namespace korvex::session {
class ClientContext;
class MediaConnection;
} // namespace korvex::session

namespace korvex::voice {

// Where room voice records and plays: the sound server, or the null devices when KORVEX_NO_SOUND
// is set (a run without sound). Tests put their own devices here.
std::function<AudioDevices()>& roomAudioDevices();

// Room voice of the media room window, without the window: the sound connection with its handshake, ping and
// reconnection; the engine (codec set-up, capture to packets, received packets to prebuffered playback); the
// talk button's states and timers; the floor control that follows the server's announcements and the user
// list's marks. The window's panel shows what it says and calls its operations.
class RoomVoice : public QObject {
    Q_OBJECT
public:
    static constexpr int kPingMs = 1000;
    // Between the release and the "DelMic" that frees the mic: a quick press within it goes on talking
    // without asking for the mic again. Capture itself stops at the release.
    static constexpr int kMicTimerMs = 1000;
    static constexpr int kBufferDisplayMs = 2000;
    // Device buffers: capture hands over 10 ms at a time; playback keeps 20 ms queued at the sound server
    // (a conversation wants under 150 ms mouth to ear; these are 30 of them).
    static constexpr int kCaptureBufferMs = 10;
    static constexpr int kPlaybackBufferMs = 20;

    // Idle: nothing captured. HeldBack: a push-to-talk key is down but may still turn out to be part of a
    // shortcut: capture runs (the first syllable is kept) but nothing is sent and the mic is not asked for.
    // Talking: captured sound goes out. Stopping: released, capture stopped, the mic is given back when the
    // stop timer fires. The talk button's hint: "Voice" while Idle or HeldBack, "Stop" otherwise.
    enum class Talk { Idle, HeldBack, Talking, Stopping };

    RoomVoice(session::ClientContext& ctx, rooms::RoomUserList& users, QByteArray room, QByteArray group,
              QObject* parent = nullptr);
    ~RoomVoice() override;

    // Whether the user moderates this room (account type or ownership); the window knows the ownership.
    std::function<bool()> isModerator;

    // ---- the window's life
    // The show handler's set-up: target and open the sound connection, start the ping, visibility by account.
    void setUp();
    // The server confirmed the join again: the connection closes (set-up follows) and the talk button is
    // usable.
    void rejoinStarted();
    // The room's codec from the join reply or "SetCodec".
    void applyRoomCodec(const QByteArray& codec);

    // ---- the user's controls
    // Idle: asks for the mic and talks; Talking: the release (capture stops, the mic is given back a second
    // later); Stopping: the stop timer starts over.
    void talkButtonClicked();
    // The talk stop: "StopMicTimer" fired, or called at once.
    void talkStop();
    // Push-to-talk: the key went down (capture starts, held back; also from Stopping, still holding the mic),
    // it proved to be a push-to-talk press (the mic is asked for and what was held back goes out), or it was
    // part of a shortcut or let go too soon (what was held back is dropped).
    void holdBackStart();
    void holdBackConfirm();
    void holdBackDiscard();
    // Push-to-talk released: a press not yet confirmed is dropped, a talk is released.
    void pushToTalkReleased();
    void handButtonClicked();
    void voiceButtonClicked();
    void echoButtonClicked();
    // The chosen echo preset changed: a room whose echo is on sends through the new one from now on.
    void echoPresetChosen();
    void giveMic(const QByteArray& user);
    void removeMic(const QByteArray& user, std::optional<session::AccountType> userType);
    void removeAllHands();
    void chooseVoiceType(net::RoomVoiceType type);

    // ---- the server's announcements for this room
    void onSetMic(const QByteArray& user);
    void onDelMic(const QByteArray& user);
    void onSetHand(const QByteArray& user);
    void onRemoveAllHand();
    void onSetVoiceType(const QByteArray& type);
    // "SetRDot" for the own user: the session's restrictions changed.
    void applyOwnRestrictions();

    // ---- what the panel shows
    bool talkEnabled() const { return m_talkEnabled; }
    Talk talk() const { return m_talk; }
    // Sound is being sent or is about to be: the button reads "Stop". A held-back press is not.
    bool onAir() const { return m_talk == Talk::Talking || m_talk == Talk::Stopping; }
    // "Voice" or "Stop"; while the button is disabled, the reason it is.
    QString talkHint() const;
    FloorView floor() const;
    QString floorText() const { return voice::floorText(floor()); }
    bool handRaised() const;
    // The hand of the mic holder has nothing to queue for.
    bool handEnabled() const { return voiceAllowed() && !floor().ownMic; }
    QString handHint() const { return voice::handHint(floor()); }
    bool voiceWanted() const { return m_voiceWanted; }
    bool soundOn() const;
    bool echoOn() const { return m_echoOn; }
    QString echoCaption() const { return m_echoOn ? QStringLiteral("Echo On") : QStringLiteral("No Echo"); }
    const QByteArray& voiceType() const { return m_voiceType; }
    QString typeLabelText() const { return m_typeLabel; }
    QString voiceTypeMenuText() const { return m_typeMenu; }
    BufferStatus bufferStatus() const;
    bool voiceButtonVisible() const { return m_voiceButtonVisible; }
    bool audioRowVisible() const { return m_audioRowVisible; }
    bool panelVisible() const { return m_panelVisible; }
    bool micTimerArmed() const;

    // Which devices voice uses, for the status line (empty for a test's own devices).
    const QString& audioPathText() const { return m_audioPathText; }
    VoiceEngine& engine() { return *m_engine; }
    session::MediaConnection& sound() { return *m_sound; }
    const QByteArray& room() const { return m_room; }

signals:
    // Anything the panel shows changed.
    void changed();
    // A packet arrived: only the buffer light changes (this comes several times a second).
    void bufferChanged();
    // A line for the window's status bar (capture errors, a codec that cannot be used).
    void statusMessage(const QString& text);

private:
    void onSoundConnected();
    void onSoundDisconnected();
    void onSoundFrame(const QByteArray& frame);
    void ping();
    void onCaptureError(const QString& message);
    void send(const char* command, const QByteArray& user);
    bool isOwn(const QByteArray& user) const;
    bool voiceAllowed() const;
    void setVoiceWanted(bool wanted);
    void loadEchoPreset();
    void onPacket(const QByteArray& packet);
    void askForMic();
    void startCapture();
    void release();
    // Delivers the packets the capture thread has queued for the engine; called once capture has stopped.
    void drainCapturedPackets();

    session::ClientContext& m_ctx;
    rooms::RoomUserList& m_users;
    QByteArray m_room, m_group;
    std::unique_ptr<VoiceEngine> m_engine;
    session::MediaConnection* m_sound;
    platform::Timer* m_pingTimer;
    platform::Timer* m_stopMicTimer;
    platform::Timer* m_bufferDisplayTimer;

    QByteArray m_voiceType; // "1", "2", "3"; empty until the server announces one
    QString m_typeLabel, m_typeMenu;
    QString m_audioPathText;
    Talk m_talk = Talk::Idle;
    QList<QByteArray> m_heldBack; // packets of a push-to-talk press not yet confirmed
    QString m_heldBackFailure;    // the capture error of a held-back press
    bool m_resumed = false;       // the held-back press came while Stopping: the mic is still ours
    bool m_delMicSent = false;    // the own "DelMic" that comes back was asked for by this user
    bool m_talkEnabled = false;
    bool m_voiceWanted = false;
    bool m_destroying = false;
    bool m_echoOn = false;
    bool m_voiceButtonVisible = true;
    bool m_audioRowVisible = true;
    bool m_panelVisible = true;
};

} // namespace korvex::voice
