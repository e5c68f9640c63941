#include "net/Protocol.h"
#include "platform/WebAddress.h"
#include "rooms/RoomUserList.h"
#include "rooms/RoomWindow.h"
#include "rooms/Rooms.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "voice/EchoSetupWindow.h"
#include "voice/RoomVoice.h"
#include "voice/RoomVoicePanel.h"
#include "voice/Voice.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

namespace korvex::voice {

using net::ParsedCommand;
using namespace net::toClient;
using rooms::RoomWindow;
using session::ClientContext;

namespace {

RoomVoice* voiceOf(RoomWindow& window) {
    return window.findChild<RoomVoice*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

const char* const kNoMixerText =
    "No sound mixer was found. Install \"pavucontrol\" (PulseAudio Volume Control), or set "
    "KORVEX_MIXER_COMMAND to the mixer of your desktop.";

// The desktop's recording mixer; a second press brings up a fresh one rather than a second copy.
void openRecordingMixer() {
    static QPointer<QProcess> mixer;
    if (mixer) {
        mixer->kill();
        mixer->waitForFinished(1000);
    }
    const QStringList command = platform::recordingMixerCommand();
    if (command.isEmpty()) {
        session::showMessage(session::DialogKind::Information, QString::fromLatin1(kNoMixerText));
        return;
    }
    mixer = new QProcess(qApp);
    QObject::connect(mixer, &QProcess::finished, mixer, &QObject::deleteLater);
    QObject::connect(mixer, &QProcess::errorOccurred, mixer,
                     [m = mixer.data(), command](QProcess::ProcessError e) {
                         if (e != QProcess::FailedToStart) return;
                         session::showMessage(session::DialogKind::Warning,
                                              QStringLiteral("The sound mixer \"%1\" cannot be started: %2")
                                                  .arg(command.join(' '), m->errorString()));
                         m->deleteLater();
                     });
    mixer->start(command.first(), command.mid(1));
}

namespace {

void attach(RoomWindow& window) {
    if (!window.isMediaWindow()) return;
    ClientContext& ctx = window.context();
    auto* voice = new RoomVoice(ctx, window.users(), window.room(), window.group(), &window);
    voice->isModerator = [w = &window] { return w->isModeratorHere(); };
    auto* panel = new RoomVoicePanel(*voice, window);
    panel->openMixer = openRecordingMixer;
    panel->openEchoSetup = [&ctx] { EchoSetupWindow::showFor(ctx); };
    QObject::connect(&window, &RoomWindow::setUpRun, voice, &RoomVoice::setUp);
    QObject::connect(&window, &RoomWindow::rejoinStarted, voice, &RoomVoice::rejoinStarted);
    QObject::connect(&window, &RoomWindow::codecChanged, voice, &RoomVoice::applyRoomCodec);
}

void extendUserMenu(RoomWindow& window, QMenu&, QMenu* adminsPack) {
    RoomVoice* voice = voiceOf(window);
    if (!adminsPack || !voice) return;
    const QByteArray target = window.target();
    const auto targetType = window.targetType();
    adminsPack->addSeparator();
    // Letters of their own beside the room's entries of the same menu (K, B, N, V, O, A, W, I, C, R, L).
    adminsPack->addAction("&Give mic", voice, [voice, target] { voice->giveMic(target); });
    adminsPack->addAction("Remove &mic", voice,
                          [voice, target, targetType] { voice->removeMic(target, targetType); });
    adminsPack->addAction("Remove all &hands", voice, &RoomVoice::removeAllHands);
    const QString typeText = voice->voiceTypeMenuText();
    QMenu* types = adminsPack->addMenu(
        QStringLiteral("Voice t&ype") +
        (typeText.startsWith(QLatin1String("Voice type")) ? typeText.mid(10) : QString()));
    types->setObjectName("Voicetype1");
    types->addAction("&Free voice", voice, [voice] { voice->chooseVoiceType(net::RoomVoiceType::Free); });
    types->addAction("&Admin controlled voice", voice,
                     [voice] { voice->chooseVoiceType(net::RoomVoiceType::AdminControlled); });
    types->addAction("A&uto voice", voice,
                     [voice] { voice->chooseVoiceType(net::RoomVoiceType::Automatic); });
}

// The windows a floor-control announcement acts on: the window of the room it names, or, from a server
// that names none, every room window.
QList<RoomWindow*> windowsFor(ClientContext& ctx, const QByteArray& room) {
    QList<RoomWindow*> windows = RoomWindow::all(ctx);
    if (room.isEmpty()) return windows;
    QList<RoomWindow*> chosen;
    for (RoomWindow* w : windows)
        if (w->room().compare(room, Qt::CaseInsensitive) == 0) chosen.append(w);
    return chosen;
}

void onSetMic(ClientContext& ctx, SetMic::View c) {
    const QByteArray user = c[SetMic::User];
    for (RoomWindow* w : windowsFor(ctx, c[SetMic::Room])) {
        if (RoomVoice* voice = voiceOf(*w)) {
            voice->onSetMic(user);
        } else {
            w->users().clearMicFlags();
            w->users().setMicHolder(user);
        }
    }
    if (user == ctx.state.ownNick) ctx.state.holdsMic = true;
}

void onDelMic(ClientContext& ctx, DelMic::View c) {
    const QByteArray user = c[DelMic::User];
    for (RoomWindow* w : windowsFor(ctx, c[DelMic::Room])) {
        if (RoomVoice* voice = voiceOf(*w))
            voice->onDelMic(user);
        else
            w->users().clearMic(user);
    }
    if (user == ctx.state.ownNick) ctx.state.holdsMic = false;
}

void onSetHand(ClientContext& ctx, SetHand::View c) {
    for (RoomWindow* w : windowsFor(ctx, c[SetHand::Room])) {
        if (RoomVoice* voice = voiceOf(*w))
            voice->onSetHand(c[SetHand::User]);
        else
            w->users().toggleHand(c[SetHand::User]);
    }
}

void onRemoveAllHand(ClientContext& ctx, RemoveAllHand::View c) {
    for (RoomWindow* w : windowsFor(ctx, c[RemoveAllHand::Room])) {
        // Through the room's voice where there is one: its hand button shows the own hand.
        if (RoomVoice* voice = voiceOf(*w))
            voice->onRemoveAllHand();
        else
            w->users().lowerAllHands();
    }
}

void onSetVoiceType(ClientContext& ctx, SetVoiceType::View c) {
    const QByteArray room = c[SetVoiceType::Room];
    for (RoomWindow* w : RoomWindow::all(ctx))
        if (w->room() == room)
            if (RoomVoice* voice = voiceOf(*w)) voice->onSetVoiceType(c[SetVoiceType::Type]);
}

void onSetCodec(ClientContext& ctx, SetCodec::View c) {
    for (RoomWindow* w : RoomWindow::all(ctx))
        if (w->room().compare(c[SetCodec::Room], Qt::CaseInsensitive) == 0) {
            w->setCodec(c[SetCodec::Codec]);
            return;
        }
}

} // namespace

void registerVoiceHandlers(ClientContext& ctx) {
    // The room hooks find the context through the window: installed once for the program, however many
    // contexts register their handlers.
    static const bool hooked = [] {
        rooms::ui().windowCreated.append(attach);
        rooms::ui().userMenu.append(extendUserMenu);
        return true;
    }();
    Q_UNUSED(hooked)
    ClientContext* d = &ctx;
    ctx.listen(onSetMic);
    ctx.listen(onDelMic);
    ctx.listen(onSetHand);
    ctx.listen(onRemoveAllHand);
    ctx.listen(onSetVoiceType);
    ctx.listen(onSetCodec);
    // The room layer, installed first, applies a restriction to the lists and the session; for the own user
    // voice follows.
    ctx.connection.dispatcher.on([d](SetRDot::View c) {
        if (c[SetRDot::User] != d->state.ownNick) return;
        for (RoomWindow* w : RoomWindow::all(*d))
            if (RoomVoice* voice = voiceOf(*w)) voice->applyOwnRestrictions();
    });
}

} // namespace korvex::voice
