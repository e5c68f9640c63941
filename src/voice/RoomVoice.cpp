#include "voice/RoomVoice.h"

#include "net/Clock.h"
#include "net/FramedConnection.h"
#include "net/MediaPackets.h"
#include "net/SendCommand.h"
#include "platform/Timer.h"
#include "rooms/RoomModeration.h"
#include "rooms/RoomUserList.h"
#include "session/ClientContext.h"
#include "session/MediaConnection.h"
#include "voice/EchoSetupWindow.h"
#include "voice/ReverbPresets.h"

#include <QCoreApplication>
#include <QFile>

namespace korvex::voice {

namespace {

AudioDevices defaultDevices() {
    return devicesFor(chooseAudioPath(), RoomVoice::kCaptureBufferMs, RoomVoice::kPlaybackBufferMs);
}

const char* const typeLabels[] = {"Voice type: \"Free voice\"", "Voice type: \"Admin controlled voice\"",
                                  "Voice type: \"Auto voice\""};
const char* const typeMenus[] = {"Voice type \"Free voice\"", "Voice type \"Admin voice\"",
                                 "Voice type \"Auto voice\""};

} // namespace

std::function<AudioDevices()>& roomAudioDevices() {
    static std::function<AudioDevices()> factory = defaultDevices;
    return factory;
}

RoomVoice::RoomVoice(session::ClientContext& ctx, rooms::RoomUserList& users, QByteArray room,
                     QByteArray group, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_users(users), m_room(std::move(room)), m_group(std::move(group)),
      m_sound(new session::MediaConnection(this)), m_pingTimer(new platform::Timer(kPingMs, this)),
      m_stopMicTimer(new platform::Timer(kMicTimerMs, this)),
      m_bufferDisplayTimer(new platform::Timer(kBufferDisplayMs, this)) {
    session::ClientContext* c = &ctx;
    VoiceSettings settings;
    settings.programDir = ctx.settings.appDir;
    settings.highSpeed = ctx.settings.highSpeed;
    settings.codecBufferSize = [c](const QByteArray& codec) { return c->codecBufferSize(codec); };
    settings.restrictNoVoice = ctx.state.restrictions.noVoice;
    settings.packets =
        ctx.settings.lowLatencyVoice ? Packetiser::Size::LowLatency : Packetiser::Size::Classic;
    settings.cleanVoice = ctx.settings.cleanVoice;
    AudioDevices devices = roomAudioDevices()();
    m_audioPathText = describeAudioPath(devices);
    m_engine = std::make_unique<VoiceEngine>(std::move(settings), std::move(devices.capture),
                                             std::move(devices.playback));

    m_sound->setHandshake([this] {
        return net::buildSoundHandshake({m_room, m_ctx.settings.highSpeed, m_engine->sendCodec()});
    });
    connect(m_sound, &session::MediaConnection::connected, this, &RoomVoice::onSoundConnected);
    connect(m_sound, &session::MediaConnection::disconnected, this, &RoomVoice::onSoundDisconnected);
    connect(m_sound, &session::MediaConnection::frameReceived, this, &RoomVoice::onSoundFrame);
    // The engine hands packets over on this thread (a queued call from the capture thread); the socket is
    // written only here.
    connect(m_engine.get(), &VoiceEngine::packetReady, this, &RoomVoice::onPacket);
    connect(m_engine.get(), &VoiceEngine::waveInError, this, &RoomVoice::onCaptureError);
    connect(m_engine.get(), &VoiceEngine::voiceError, this, &RoomVoice::statusMessage);
    connect(m_engine.get(), &VoiceEngine::deviceStatus, this, &RoomVoice::statusMessage);
    connect(m_engine.get(), &VoiceEngine::playbackStateChanged, this, &RoomVoice::changed);

    connect(m_pingTimer, &platform::Timer::fired, this, &RoomVoice::ping);
    connect(m_stopMicTimer, &platform::Timer::fired, this, &RoomVoice::talkStop);
    // A user leaving moves the own hand up the queue.
    connect(&m_users, &QAbstractItemModel::rowsRemoved, this, &RoomVoice::changed);
    connect(m_bufferDisplayTimer, &platform::Timer::fired, this, &RoomVoice::bufferChanged);
    connect(&EchoPresetChoice::instance(), &EchoPresetChoice::chosen, this, &RoomVoice::echoPresetChosen);
}

RoomVoice::~RoomVoice() {
    // The window is going: the devices stop first, then the connection closes without the disconnect's
    // messages (the window's close already gave back the mic and the hand).
    m_destroying = true;
    m_engine->stopAudio();
    m_sound->disconnect(this);
    m_sound->close();
}

bool RoomVoice::isOwn(const QByteArray& user) const {
    return user == m_ctx.state.ownNick;
}

bool RoomVoice::voiceAllowed() const {
    return !m_ctx.state.restrictions.noVoice && !m_ctx.state.restrictions.all;
}

bool RoomVoice::soundOn() const {
    return m_sound->isConnected();
}

bool RoomVoice::micTimerArmed() const {
    return m_stopMicTimer->enabled();
}

FloorView RoomVoice::floor() const {
    FloorView f;
    f.voiceType = m_voiceType;
    f.voiceAllowed = voiceAllowed();
    f.soundOn = m_sound->isConnected();
    // Raised hands in the order they went up (their stamps as text, as the list sorts them).
    QList<std::pair<QByteArray, bool>> hands;
    for (int row = 0; row < m_users.count(); ++row) {
        const rooms::RoomUserData& u = m_users.at(row);
        if (u.mic && f.holder.isEmpty()) f.holder = u.name;
        if (u.hand) hands.append({rooms::stampText(u.stamp) + u.name, isOwn(u.name)});
    }
    std::sort(hands.begin(), hands.end());
    for (qsizetype i = 0; i < hands.size(); ++i)
        if (hands[i].second) f.handPlace = int(i) + 1;
    f.ownMic = (!f.holder.isEmpty() && isOwn(f.holder)) || m_ctx.state.holdsMic;
    return f;
}

bool RoomVoice::handRaised() const {
    return m_users.isHandRaised(m_ctx.state.ownNick);
}

QString RoomVoice::talkHint() const {
    if (onAir()) return QStringLiteral("Stop");
    if (!m_talkEnabled) return disabledTalkHint(floor());
    return QStringLiteral("Voice");
}

void RoomVoice::send(const char* command, const QByteArray& user) {
    m_ctx.connection.send(command, {user, m_room, m_group});
}

// ---- the window's life

void RoomVoice::setUp() {
    if (!m_audioPathText.isEmpty()) emit statusMessage(m_audioPathText);
    const net::FramedConnection& command = m_ctx.connection.framed();
    const QString host = command.host().isEmpty() ? command.address() : command.host();
    m_sound->setTarget(host, quint16(m_ctx.state.soundPort));
    m_sound->open();
    m_pingTimer->setEnabled(true);
    const session::Restrictions& r = m_ctx.state.restrictions;
    m_panelVisible = !r.all;
    m_voiceButtonVisible = !r.noVoice && !r.all;
    m_audioRowVisible = !r.noVoice;
    m_voiceWanted = voiceAllowed();
    emit changed();
}

void RoomVoice::rejoinStarted() {
    m_sound->close();
    m_talkEnabled = true;
    emit changed();
}

void RoomVoice::applyRoomCodec(const QByteArray& codec) {
    m_engine->setRestrictNoVoice(m_ctx.state.restrictions.noVoice);
    m_engine->applyRoomCodec(codec);
    emit changed();
}

// ---- the sound connection

void RoomVoice::onSoundConnected() {
    m_engine->setSoundConnected(true);
    m_bufferDisplayTimer->setEnabled(true);
    emit changed();
}

void RoomVoice::onSoundDisconnected() {
    m_engine->setSoundConnected(false);
    m_engine->stopAudio();
    talkStop();
    m_users.clearMicFlags();
    emit changed();
}

void RoomVoice::onSoundFrame(const QByteArray& frame) {
    if (!m_engine->receiveFrame(frame)) return;
    m_users.markSpeakerTalking();
    emit bufferChanged();
}

void RoomVoice::ping() {
    m_engine->retryLostDevices();
    if (!m_sound->isConnected()) {
        if (m_voiceWanted && !m_destroying) m_sound->open();
        return;
    }
    if (m_sound->keepAliveDue(net::Clock::currentMs()) && !m_engine->talking()) m_sound->sendHandshake();
}

void RoomVoice::setVoiceWanted(bool wanted) {
    m_voiceWanted = wanted;
    if (wanted)
        m_sound->open();
    else
        m_sound->close();
    emit changed();
}

void RoomVoice::voiceButtonClicked() {
    if (m_voiceWanted)
        setVoiceWanted(false);
    else if (voiceAllowed())
        setVoiceWanted(true);
}

// ---- talking

void RoomVoice::onPacket(const QByteArray& packet) {
    switch (m_talk) {
    case Talk::HeldBack:
        m_heldBack.append(packet);
        break;
    case Talk::Talking:
    case Talk::Stopping: // the last packets of what was captured up to the release
        m_sound->sendFrame(packet);
        break;
    case Talk::Idle: // only a press puts sound on the air
        break;
    }
}

void RoomVoice::drainCapturedPackets() {
    QCoreApplication::sendPostedEvents(m_engine.get(), QEvent::MetaCall);
}

void RoomVoice::askForMic() {
    if (m_voiceType != "3")
        m_ctx.connection.sendCommandText(net::makeCommand("SetMic", {m_ctx.state.ownNick, m_room, m_group}) +
                                         net::makeCommand("MicON", {m_ctx.state.ownNick, m_room, m_group}));
}

void RoomVoice::talkButtonClicked() {
    if (!m_sound->isConnected()) return;
    if (m_talk == Talk::Talking) {
        release();
        return;
    }
    if (m_talk == Talk::Stopping) {
        m_stopMicTimer->setEnabled(true);
        return;
    }
    if (m_talk == Talk::HeldBack) holdBackDiscard();
    if (!voiceAllowed()) return;
    askForMic();
    m_talk = Talk::Talking;
    emit changed();
    // A device that cannot start reports through waveInError, which ends the talk.
    startCapture();
}

void RoomVoice::startCapture() {
    // The voice settings may have changed in Setup since the window opened: each talk takes them afresh.
    m_engine->setPacketSize(m_ctx.settings.lowLatencyVoice ? Packetiser::Size::LowLatency
                                                           : Packetiser::Size::Classic);
    m_engine->setNoiseSuppression(m_ctx.settings.cleanVoice);
    m_engine->startTalking();
}

void RoomVoice::release() {
    // Capture stops now and what it captured up to here still goes out (the packets queued by the capture
    // thread arrive while Stopping); the mic is given back a second later. Keeping the device open for that
    // second put 1.6 to 1.9 s between the release and silence at the listeners.
    m_talk = Talk::Stopping;
    m_engine->stopTalking();
    m_stopMicTimer->setEnabled(true);
    emit changed();
}

void RoomVoice::holdBackStart() {
    if (!m_sound->isConnected() || !voiceAllowed()) return;
    if (m_talk == Talk::Stopping) {
        m_stopMicTimer->setEnabled(false);
        m_resumed = true;
    } else if (m_talk == Talk::Idle && m_talkEnabled) {
        m_resumed = false;
    } else {
        return;
    }
    m_heldBack.clear();
    m_heldBackFailure.clear();
    m_talk = Talk::HeldBack;
    emit changed();
    startCapture();
}

void RoomVoice::holdBackConfirm() {
    if (m_talk != Talk::HeldBack) return;
    if (!m_heldBackFailure.isEmpty()) {
        // Said only now that the press proved to be a talk: a shortcut typed without a microphone is no news.
        emit statusMessage(QStringLiteral("The microphone cannot record (%1).").arg(m_heldBackFailure));
        holdBackDiscard();
        return;
    }
    if (!m_resumed) askForMic();
    m_talk = Talk::Talking;
    const QList<QByteArray> held = std::exchange(m_heldBack, {});
    for (const QByteArray& packet : held)
        m_sound->sendFrame(packet);
    emit changed();
}

void RoomVoice::holdBackDiscard() {
    if (m_talk != Talk::HeldBack) return;
    m_talk = Talk::Idle;
    m_engine->stopTalking();
    // Whatever the capture thread still had on its way belongs to the discarded press.
    drainCapturedPackets();
    m_heldBack.clear();
    m_heldBackFailure.clear();
    // A press that came while the mic was being given back: the stop it interrupted runs now.
    if (m_resumed) {
        m_resumed = false;
        m_talk = Talk::Stopping;
        talkStop();
        return;
    }
    emit changed();
}

void RoomVoice::pushToTalkReleased() {
    if (m_talk == Talk::HeldBack)
        holdBackDiscard();
    else if (m_talk == Talk::Talking)
        release();
}

void RoomVoice::talkStop() {
    if (m_talk == Talk::HeldBack) {
        // Nothing of a held-back press was sent; the mic is given back only if it was ours already.
        m_talk = m_resumed ? Talk::Stopping : Talk::Idle;
        m_resumed = false;
        m_engine->stopTalking();
        drainCapturedPackets();
        m_heldBack.clear();
    }
    m_stopMicTimer->setEnabled(false);
    m_engine->clearReceived();
    // Only a user who holds the mic or talks gives it back: a "DelMic" from anybody else would tell the room
    // the mic is free while its holder speaks.
    if (m_ctx.state.holdsMic || onAir()) {
        send("DelMic", m_ctx.state.ownNick);
        m_delMicSent = true;
    }
    if (m_voiceType == "2" || m_voiceType == "3") m_talkEnabled = false;
    m_engine->stopTalking();
    m_talk = Talk::Idle;
    emit changed();
}

void RoomVoice::onCaptureError(const QString& message) {
    if (m_talk == Talk::Idle) return;
    if (m_talk == Talk::HeldBack) {
        // Kept until the press is judged: a talk ends with the message, a shortcut without it.
        m_heldBackFailure = message;
        m_engine->stopTalking();
        drainCapturedPackets();
        m_heldBack.clear();
        return;
    }
    // The talk ends here and is not retried: only a press puts sound on the air, also once a microphone
    // appears later.
    emit statusMessage(QStringLiteral("The microphone cannot record (%1).").arg(message));
    talkStop();
}

void RoomVoice::handButtonClicked() {
    if (handEnabled()) send("SetHand", m_ctx.state.ownNick);
}

void RoomVoice::echoButtonClicked() {
    if (m_echoOn) {
        m_echoOn = false;
        m_engine->setEcho(std::nullopt);
    } else {
        m_echoOn = true;
        loadEchoPreset();
    }
    emit changed();
}

void RoomVoice::echoPresetChosen() {
    if (m_echoOn) loadEchoPreset();
}

void RoomVoice::loadEchoPreset() {
    // Without the preset file the caption changes but no effect is applied; a name the file does not hold
    // leaves the effect as it was.
    const ReverbPresetFile presets(ReverbPresetFile::pathIn(m_ctx.settings.appDir));
    if (presets.exists())
        if (const auto preset = presets.load(m_ctx.settings.echoPresetName)) m_engine->setEcho(*preset);
}

// ---- moderators

void RoomVoice::giveMic(const QByteArray& user) {
    if (isModerator && isModerator()) send("SetMic", user);
}

void RoomVoice::removeMic(const QByteArray& user, std::optional<session::AccountType> userType) {
    if (!isModerator || !isModerator()) return;
    // An owner who is no moderator by account may not take the mic from moderators and administrators.
    if (!session::isStaff(m_ctx.state.accountType) && rooms::isProtected(userType)) return;
    send("DelMic", user);
}

void RoomVoice::removeAllHands() {
    if (isModerator && isModerator()) m_ctx.connection.send(net::toServer::RemoveAllHand::Room(m_room));
}

void RoomVoice::chooseVoiceType(net::RoomVoiceType type) {
    if (!isModerator || !isModerator()) return;
    m_ctx.connection.send(net::toServer::SetVoiceType::Type(QByteArray::number(int(type))),
                          net::toServer::SetVoiceType::Room(m_room));
    m_typeMenu = QString::fromLatin1(typeMenus[int(type) - 1]);
    emit changed();
}

// ---- announcements

void RoomVoice::onSetMic(const QByteArray& user) {
    const bool hadMic = m_ctx.state.holdsMic || m_users.hasMic(m_ctx.state.ownNick);
    m_users.clearMicFlags();
    if (!isOwn(user)) {
        m_talkEnabled = false;
        if (m_talk == Talk::Talking) talkButtonClicked();
        if (m_talk == Talk::HeldBack) holdBackDiscard();
        if (hadMic)
            emit statusMessage(QStringLiteral("The mic has gone to %1.").arg(session::fromAnsi(user)));
    } else {
        m_talkEnabled = true;
        m_ctx.state.holdsMic = true;
        m_delMicSent = false;
        // The answer to the user's own press says nothing new; a mic given by a moderator or by the queue
        // does.
        if (!hadMic && !onAir())
            emit statusMessage(QStringLiteral("You have been given the mic: press Talk to speak."));
    }
    m_users.setMicHolder(user);
    emit changed();
}

void RoomVoice::onDelMic(const QByteArray& user) {
    // The rest of what the speaker said is played even below the prebuffer.
    m_engine->startPlaybackIfBuffered();
    m_users.clearMic(user);
    if (!isOwn(user)) {
        if (m_voiceType == "3" && m_users.firstHandIsMine(m_ctx.state.ownNick)) {
            send("SetMic", m_ctx.state.ownNick);
            emit changed();
            return;
        }
        if (m_voiceType == "1") m_talkEnabled = true;
    } else {
        if (m_talk == Talk::Talking) talkButtonClicked();
        if (m_talk == Talk::HeldBack) holdBackDiscard();
        if (!std::exchange(m_delMicSent, false) && m_ctx.state.holdsMic)
            emit statusMessage(QStringLiteral("A moderator has taken the mic from you."));
        if (m_ctx.state.holdsMic) {
            m_ctx.state.holdsMic = false;
            if (m_voiceType == "2" || m_voiceType == "3") m_talkEnabled = false;
        }
    }
    emit changed();
}

void RoomVoice::onSetHand(const QByteArray& user) {
    // In auto voice a hand raised into a free room with no queue takes the mic at once.
    if (m_voiceType == "3" && isOwn(user) && !m_users.anyHandRaised() && !m_users.micHeld()) {
        send("SetMic", m_ctx.state.ownNick);
        return;
    }
    m_users.toggleHand(user);
    emit changed();
}

void RoomVoice::onRemoveAllHand() {
    m_users.lowerAllHands();
    emit changed();
}

void RoomVoice::onSetVoiceType(const QByteArray& type) {
    m_voiceType = type;
    if (type == "1" || type == "2" || type == "3") {
        const int n = type.toInt();
        m_typeMenu = QString::fromLatin1(typeMenus[n - 1]);
        // The label always names the room's type, also while this user holds the mic.
        m_typeLabel = QString::fromLatin1(typeLabels[n - 1]);
        if (type == "1")
            m_talkEnabled = !m_users.micHeldByOtherThan(m_ctx.state.ownNick);
        else if (!m_ctx.state.holdsMic)
            m_talkEnabled = false;
    }
    emit changed();
}

void RoomVoice::applyOwnRestrictions() {
    const session::Restrictions& r = m_ctx.state.restrictions;
    m_engine->setRestrictNoVoice(r.noVoice);
    if (r.noVoice) {
        if (m_talk != Talk::Idle) talkStop();
        m_voiceButtonVisible = false;
        m_audioRowVisible = false;
        setVoiceWanted(false);
    } else {
        m_voiceButtonVisible = true;
        m_audioRowVisible = true;
        if (!r.all) setVoiceWanted(true);
    }
    if (r.all) {
        if (m_talk != Talk::Idle) talkStop();
        m_voiceButtonVisible = false;
        m_panelVisible = false;
        setVoiceWanted(false);
    } else {
        if (!r.noVoice) m_voiceButtonVisible = true;
        m_panelVisible = true;
        if (!r.noVoice) setVoiceWanted(true);
    }
    emit changed();
}

BufferStatus RoomVoice::bufferStatus() const {
    return m_engine->displayBufferStatus(m_users.micHeldByOtherThan(m_ctx.state.ownNick));
}

} // namespace korvex::voice
