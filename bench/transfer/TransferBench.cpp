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
#include <string>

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

// Seconds from queueing the file to its storage on the receiving side; an error text when it failed.
double transferSeconds(const QString& path, QString* error) {
    bench::LoopbackServer server(2);
    TransferClient alice(server.port(), "user0"), bob(server.port(), "user1");
    if (!bench::spinUntil([&] { return alice.loggedOn && bob.loggedOn; }, 30000))
        return *error = "logon failed", 0;
    QObject::connect(bob.queue.get(), &transfer::TransferQueue::offerArrived, bob.queue.get(),
                     [&](quint64 id) { bob.queue->approve(id); });
    QElapsedTimer timer;
    timer.start();
    alice.queue->queueFile(path, "user1");
    const auto done = [&] {
        return !bob.queue->transfers().empty() && bob.queue->transfers().front()->finished;
    };
    if (!bench::spinUntil(done, 600000)) return *error = "transfer did not finish", 0;
    const double seconds = double(timer.nsecsElapsed()) * 1e-9;
    if (QFileInfo(bob.queue->transfers().front()->savedAs).size() != kFileBytes)
        return *error = "file arrived incomplete", 0;
    return seconds;
}

// The same round trips without the transfer machinery: chunk out, count back, next chunk.
// Seconds for the round trips of a whole file; an error text when they failed.
double roundTripSeconds(QString* error) {
    {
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
            return *error = "no connection", 0;
        net::sendCommand(sender, net::makeCommand("Login", {"user0", "secret1", "", ""}));
        net::sendCommand(receiver, net::makeCommand("Login", {"user1", "secret1", "", ""}));
        if (!bench::spinUntil([&] { return loggedOn == 2; }, 30000)) return *error = "logon failed", 0;
        const QByteArray size = QByteArray::number(kFileBytes);
        net::sendCommand(sender,
                         net::makeCommand("RequestSend", {"user0", "user1", "random.bin", size, "0"}));
        net::sendCommand(receiver,
                         net::makeCommand("AcceptSend", {"user0", "user1", "random.bin", size, "0"}));
        if (!bench::spinUntil([&] { return acknowledged == 0; }, 30000)) return *error = "no acceptance", 0;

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
        return double(timer.nsecsElapsed()) * 1e-9;
    }
}

// Both runs in every iteration, one right after the other (in turns which goes first), so that the ratio
// compares runs made under the same load of the machine.
void BM_TransferAgainstRoundTripLimit(benchmark::State& state) {
    QTemporaryDir source;
    const QString path = source.filePath("random.bin");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content()) != kFileBytes)
            return state.SkipWithError("no file");
    }
    static int turn = 0;
    double ours = 0, limit = 0;
    for (auto _ : state) {
        QString error;
        if (turn++ % 2 == 0) {
            ours = transferSeconds(path, &error);
            if (error.isEmpty()) limit = roundTripSeconds(&error);
        } else {
            limit = roundTripSeconds(&error);
            if (error.isEmpty()) ours = transferSeconds(path, &error);
        }
        static std::string why; // kept: the benchmark library may keep the pointer until it reports
        why = error.toStdString();
        if (!error.isEmpty()) return state.SkipWithError(why.c_str());
        state.SetIterationTime(ours);
    }
    state.counters["limit_vs_ours"] = limit / ours;
    state.counters["MB_per_s"] = double(kFileBytes) / 1e6 / ours;
    state.counters["limit_ms"] = limit * 1000;
}

} // namespace

BENCHMARK(BM_TransferAgainstRoundTripLimit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string name = "BM_TransferAgainstRoundTripLimit/iterations:1/manual_time";
    // Time of the round trips over time of the transfer, from the same iteration.
    korvex::bench::declareCounterRatio("transfer_vs_roundtrip_limit", name, "limit_vs_ours");
    korvex::bench::declareFigure("transfer_throughput", name, "MB_per_s", "MB/s");
    korvex::bench::declareFigure("transfer_roundtrip_limit_time", name, "limit_ms", "ms");
    return korvex::bench::runWithRatios(argc, argv);
}
