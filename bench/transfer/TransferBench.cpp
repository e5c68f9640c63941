// A 50 MB file from one user to another through the reference server on loopback, against the limit the
// protocol sets: one chunk in flight, so one request/answer round trip through the server per 3,071 bytes.
// The baseline makes exactly those round trips ("SendFile" with the same bytes, answered by "GotChunk") from
// protocol-level clients with no file and no transfer table behind them.
#include "net/Command.h"
#include "net/Envelope.h"
#include "net/FramedConnection.h"
#include "net/Protocol.h"
#include "net/SendCommand.h"
#include "session/CommandConnection.h"
#include "support/LoopbackServer.h"
#include "support/Ratio.h"
#include "transfer/TransferQueue.h"
#include "transfer/Transfers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace korvex;

namespace {

constexpr qint64 kFileBytes = 50 * 1000 * 1000;
constexpr qint64 kChunk = transfer::kChunkBytes;

const QByteArray& content() {
    static const QByteArray bytes = [] {
        QByteArray b(kFileBytes, Qt::Uninitialized);
        QRandomGenerator gen(2026);
        gen.fillRange(reinterpret_cast<quint32*>(b.data()), kFileBytes / 4);
        return b;
    }();
    return bytes;
}

// One user's transfer queue on its own command connection and program folder.
struct TransferClient {
    TransferClient(quint16 port, const QByteArray& nick) : nick(nick) {
        appDir = dir.path() + '/';
        transfer::TransferLink link;
        link.send = [this](const QByteArray& text) { connection.sendCommandText(text); };
        link.ownNick = [this] { return this->nick; };
        link.appDir = [this] { return appDir; };
        queue = std::make_unique<transfer::TransferQueue>(std::move(link));
        transfer::registerTransferHandlers(connection.dispatcher, *queue);
        connection.dispatcher.add("RLogin",
                                  [this](const net::ParsedCommand& cmd) { loggedOn = cmd.field(1) == "OK"; });
        QObject::connect(&connection, &session::CommandConnection::connected, [this] {
            connection.send("Login", {this->nick, "secret1", "", ""});
        });
        connection.start("127.0.0.1", port);
    }
    ~TransferClient() { connection.endSession(); }
    QByteArray nick;
    QTemporaryDir dir;
    QString appDir;
    session::CommandConnection connection;
    std::unique_ptr<transfer::TransferQueue> queue;
    bool loggedOn = false;
};

void BM_TransferThroughServer(benchmark::State& state) {
    QTemporaryDir source;
    const QString path = source.filePath("random.bin");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content()) != kFileBytes)
            return state.SkipWithError("no file");
    }
    double seconds = 0;
    for (auto _ : state) {
        bench::LoopbackServer server(2);
        TransferClient alice(server.port(), "user0"), bob(server.port(), "user1");
        if (!bench::spinUntil([&] { return alice.loggedOn && bob.loggedOn; }, 30000))
            return state.SkipWithError("logon failed");
        QObject::connect(bob.queue.get(), &transfer::TransferQueue::offerArrived, bob.queue.get(),
                         [&](quint64 id) { bob.queue->approve(id); });
        QElapsedTimer timer;
        timer.start();
        alice.queue->queueFile(path, "user1");
        const auto done = [&] {
            return !bob.queue->transfers().empty() && bob.queue->transfers().front()->finished;
        };
        if (!bench::spinUntil(done, 600000)) return state.SkipWithError("transfer did not finish");
        seconds = double(timer.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        if (QFileInfo(bob.queue->transfers().front()->savedAs).size() != kFileBytes)
            return state.SkipWithError("file arrived incomplete");
    }
    state.counters["MB_per_s"] = double(kFileBytes) / 1e6 / seconds;
}

// The same round trips without the transfer machinery: chunk out, count back, next chunk.
void BM_RoundTripLimit(benchmark::State& state) {
    for (auto _ : state) {
        bench::LoopbackServer server(2);
        net::FramedConnection sender, receiver;
        int loggedOn = 0;
        qint64 acknowledged = -1;
        QObject::connect(&sender, &net::FramedConnection::frameReceived,
                         [&](net::FramedConnection*, const QByteArray& frame) {
                             const QByteArray text = net::decodeFrameBody(frame);
                             net::CommandReader reader(text);
                             net::ParsedCommand cmd;
                             while (reader.next(cmd)) {
                                 if (cmd.name == "RLogin") ++loggedOn;
                                 if (cmd.name == "AcceptSend") acknowledged = 0;
                                 if (cmd.name == "GotChunk") acknowledged = cmd.field(6).toLongLong();
                             }
                         });
        QObject::connect(
            &receiver, &net::FramedConnection::frameReceived,
            [&](net::FramedConnection*, const QByteArray& frame) {
                const QByteArray text = net::decodeFrameBody(frame);
                net::CommandReader reader(text);
                net::ParsedCommand cmd;
                while (reader.next(cmd)) {
                    if (cmd.name == "RLogin") ++loggedOn;
                    if (cmd.name != "SendFile") continue;
                    const qint64 end = cmd.field(5).toLongLong() + net::unescapeChunk(cmd.field(8)).size();
                    net::sendCommand(
                        receiver, net::makeCommand("GotChunk", {"user0", "user1", "random.bin", cmd.field(4),
                                                                "0", QByteArray::number(end)}));
                }
            });
        for (auto* c : {&sender, &receiver}) {
            c->setAddress("127.0.0.1");
            c->setPort(server.port());
            c->setActive(true);
        }
        if (!bench::spinUntil([&] { return sender.active() && receiver.active(); }, 30000))
            return state.SkipWithError("no connection");
        net::sendCommand(sender, net::makeCommand("Login", {"user0", "secret1", "", ""}));
        net::sendCommand(receiver, net::makeCommand("Login", {"user1", "secret1", "", ""}));
        if (!bench::spinUntil([&] { return loggedOn == 2; }, 30000))
            return state.SkipWithError("logon failed");
        const QByteArray size = QByteArray::number(kFileBytes);
        net::sendCommand(sender,
                         net::makeCommand("RequestSend", {"user0", "user1", "random.bin", size, "0"}));
        net::sendCommand(receiver,
                         net::makeCommand("AcceptSend", {"user0", "user1", "random.bin", size, "0"}));
        if (!bench::spinUntil([&] { return acknowledged == 0; }, 30000))
            return state.SkipWithError("no acceptance");

        QElapsedTimer timer;
        timer.start();
        qint64 offset = -1;
        while (acknowledged < kFileBytes) {
            if (acknowledged != offset) {
                offset = acknowledged;
                const qint64 n = std::min(kChunk, kFileBytes - offset);
                net::sendCommand(
                    sender, net::makeCommand("SendFile", {"user0", "user1", "random.bin", size,
                                                          QByteArray::number(offset), QByteArray::number(n),
                                                          "0", net::escapeChunk(content().mid(offset, n))}));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
    }
}

} // namespace

BENCHMARK(BM_TransferThroughServer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RoundTripLimit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    korvex::bench::declareRatio("transfer_vs_roundtrip_limit", "BM_RoundTripLimit/iterations:1/manual_time",
                                "BM_TransferThroughServer/iterations:1/manual_time");
    korvex::bench::declareFigure("transfer_throughput", "BM_TransferThroughServer/iterations:1/manual_time",
                                 "MB_per_s", "MB/s");
    return korvex::bench::runWithRatios(argc, argv);
}
