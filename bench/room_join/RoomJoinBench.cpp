// Filling a room of 5,000 users: the server's "ChatOnLine" answers, batched in envelopes, dispatched into an
// open room window with its user list on screen (offscreen platform), against the floor of the job: 5,000
// sorted insertions of the same keys into a vector plus 5,000 rows appended to a plain list model.
#include "net/Command.h"
#include "net/Envelope.h"
#include "rooms/RoomUserList.h"
#include "rooms/Rooms.h"
#include "rooms/RoomWindow.h"
#include "session/ClientContext.h"
#include "support/Ratio.h"

#include <QApplication>
#include <QDateTime>
#include <QStringListModel>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

using namespace korvex;

namespace {

// The check in BM_RoomJoin expects exactly this many users in the list.
constexpr int kUsers = 5000;
// With kUsers a multiple of this, 50 full envelopes are made and none is left partly filled.
constexpr int kPerEnvelope = 100;

// The first divisor that matches wins, so 0 gives "3", 106 gives "2", 14 gives "1" and 1 gives
// "0".
QByteArray typeOf(int i) {
    return i % 97 == 0 ? "3" : i % 53 == 0 ? "2" : i % 7 == 0 ? "1" : "0";
}

std::vector<QByteArray> frames() {
    std::vector<QByteArray> out;
    QByteArray text;
    for (int i = 0; i < kUsers; ++i) {
        // One command per user; the third field is "1" only for users 0, 211, 422 and so on.
        text += net::makeCommand("ChatOnLine",
                                 {"user" + QByteArray::number(i), "Lounge", i % 211 == 0 ? "1" : "0",
                                  typeOf(i), "0000", "0", "0", "0", "0", "1"});
        // An envelope is flushed after every 100th user.
        if ((i + 1) % kPerEnvelope == 0) {
            out.push_back(net::encodeCommandRaw(text));
            text.clear();
        }
    }
    return out;
}

void BM_RoomJoin(benchmark::State& state) {
    QTemporaryDir home; // the window writes its files there when it closes
    session::ClientContext ctx;
    ctx.settings.appDir = home.path() + "/";
    ctx.state.ownNick = "alice";
    rooms::ui().showWindows = false;
    rooms::registerRoomHandlers(ctx);
    const std::vector<QByteArray> input = frames();
    for (auto _ : state) {
        state.PauseTiming();
        // Joining runs with timing paused, and each iteration gets a new window because the
        // previous one is deleted at its end.
        ctx.connection.onFrame(net::encodeCommandRaw(net::makeCommand("RJoinRoom", {"Lounge", "0", "Lobby"})));
        rooms::RoomWindow* f = rooms::RoomWindow::findByRoom(ctx, "Lounge");
        f->resize(800, 600);
        f->show();
        // Lets the shown window lay out and paint before timing resumes.
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (const QByteArray& frame : input)
            ctx.connection.onFrame(frame);
        // The list's queued updates and repaints run inside the timed part.
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (f->users().count() != kUsers) state.SkipWithError("users missing");
        delete f;
        state.ResumeTiming();
    }
}

void BM_SortedInsertBaseline(benchmark::State& state) {
    std::vector<QByteArray> keys;
    rooms::RoomUserData u;
    // Each user's stamp is 1 ms later than the one before.
    u.stamp = QDateTime::currentDateTime();
    for (int i = 0; i < kUsers; ++i) {
        u.accountType = korvex::session::listedAccountType(typeOf(i));
        u.stamp = u.stamp.addMSecs(1);
        keys.push_back(rooms::sortKey(u));
    }
    for (auto _ : state) {
        std::vector<QByteArray> sorted;
        QStringListModel model;
        for (int i = 0; i < kUsers; ++i) {
            // upper_bound keeps the vector sorted and places equal keys after the existing ones.
            sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), keys[size_t(i)]), keys[size_t(i)]);
            const int row = model.rowCount();
            // Rows are added one at a time, as users arrive one at a time.
            model.insertRows(row, 1);
            model.setData(model.index(row), QStringLiteral("user%1").arg(i));
        }
        benchmark::DoNotOptimize(sorted.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is the default unless the environment names another.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::RegisterBenchmark("RoomJoin5000", BM_RoomJoin)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SortedInsertBaseline5000", BM_SortedInsertBaseline)
        ->Unit(benchmark::kMillisecond);
    korvex::bench::declareRatio("room_join", "SortedInsertBaseline5000", "RoomJoin5000");
    return korvex::bench::runWithRatios(argc, argv);
}
