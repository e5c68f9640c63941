// The client's room command handlers fed arbitrary commands while two room windows are open: windows may
// close, lists change and lines arrive in any order without a crash. Input: commands separated by '\n', each
// "name|field|field...".
//
// Building a room window (skin, smiley folder and panel, font box) costs far more than the commands, so the
// two windows are built once and kept from input to input: after an input each is brought back to the state
// right after joining (no lines, no user rows, owner and codec of the join, empty status line, hidden). When
// an input closed a window, or made the user invisible in one (there is no way back), both are built anew in
// the same order, so the first is again the media window. The program folder is in memory where /dev/shm
// exists: drawings and the window's files are written there.
#include "rooms/Rooms.h"
#include "rooms/RoomWindow.h"
#include "session/Dialogs.h"
#include "session/ClientContext.h"

#include <QApplication>
#include <QDir>
#include <cstdint>

namespace {

using korvex::rooms::RoomWindow;
using korvex::session::ClientContext;

struct Joined {
    const char* join; // the server's answer that opens the window
    const char* room;
    bool owner;
    const char* codec;
};
const Joined rooms[] = {{"RJoinRoom|Welcome|0|Lobby||||GSM1", "Welcome", false, "GSM1"},
                        {"RJoinRoom|Quiet|1|Lobby", "Quiet", true, ""}};

korvex::session::ScriptedDialogs& dialogs() {
    static korvex::session::ScriptedDialogs d;
    return d;
}

ClientContext* dataModule() {
    static int argc = 1;
    static char name[] = "fuzz_rooms_client";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    static ClientContext* ctx = [] {
        Q_UNUSED(app)
        korvex::session::installDialogService(&dialogs());
        korvex::rooms::ui().showWindows = false;
        auto* d = new ClientContext;
        d->state.ownNick = "alice";
        const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        d->settings.appDir = base + "/korvex-fuzz-rooms/";
        QDir(d->settings.appDir).removeRecursively(); // drawings of an earlier run
        korvex::rooms::registerRoomHandlers(*d);
        return d;
    }();
    return ctx;
}

void dispatch(ClientContext& ctx, const QByteArray& line) {
    QList<QByteArray> parts = line.split('|');
    korvex::net::ParsedCommand c;
    c.name = parts.takeFirst();
    for (int i = 0; i < parts.size() && i < korvex::net::kCommandFieldCount; ++i)
        c.fields[size_t(i)] = parts[i];
    ctx.connection.dispatcher.dispatch(c);
}

void closeAll(ClientContext& ctx) {
    for (RoomWindow* f : RoomWindow::all(ctx))
        delete f;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Both windows open and as right after joining; built anew when one is gone or cannot be brought back.
void resetRooms(ClientContext& ctx) {
    bool usable = RoomWindow::all(ctx).size() == 2;
    for (const Joined& r : rooms) {
        const RoomWindow* f = RoomWindow::findByRoom(ctx, r.room);
        usable = usable && f && !f->invisible();
    }
    if (!usable) {
        closeAll(ctx);
        for (const Joined& r : rooms)
            dispatch(ctx, r.join);
    }
    for (const Joined& r : rooms) {
        RoomWindow* f = RoomWindow::findByRoom(ctx, r.room);
        f->refresh(); // user rows and list emptied
        f->clearChat();
        f->setOwner(r.owner);
        f->setCodec(r.codec);
        f->setStatusText({});
        f->hide(); // a join answer for an open window shows it
    }
    dialogs().shown.clear();
    ctx.state.holdsMic = false;
    ctx.state.restrictions.noText = ctx.state.restrictions.noVideo = ctx.state.restrictions.noVoice =
        ctx.state.restrictions.all = false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClientContext& ctx = *dataModule();
    static const bool built = (resetRooms(ctx), true);
    Q_UNUSED(built)
    dispatch(ctx, "ChatOnLine|bob|Welcome|0|0|0000|1|0|255|0|0");
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : input.split('\n'))
        dispatch(ctx, line);
    // Windows the input closed go now, as the event loop would delete them. The reset comes at the end, so
    // that what the input added is freed within it: libFuzzer runs a costly leak check after every input that
    // allocated more than it freed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetRooms(ctx);
    return 0;
}
