// Ten publishers in one room, each sending 15 pictures a second, each watched by 100 of the room's 1,000
// viewers over loopback. The server relays every picture to its viewers' video connections. Figures: the
// server's CPU time per picture and viewer, and the time from sending a picture to its arrival at each
// viewer (median, p99).
#include "net/FramedConnection.h"
#include "net/MediaPackets.h"
#include "server/Log.h"
#include "server/Server.h"
#include "support/ClientCrowd.h"
#include "support/LoopbackServer.h"
#include "support/Ratio.h"

#include <QCoreApplication>
#include <QtEndian>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace korvex;

namespace {

// kPublishers times kViewersEach gives the 1,000 viewers; with the 10 publishers the server gets
// 1,010 accounts and 1,010 command clients, numbered with the publishers first.
constexpr int kPublishers = 10;
constexpr int kViewersEach = 100;
constexpr int kPictures = 30;                // per publisher: two seconds
// 1,000,000,000 / 15 rounded down; the warm-up loop also uses it as its wait, which integer
// division turns into 66 ms.
constexpr qint64 kPictureGapNs = 66'666'666; // 15 a second
constexpr int kPictureBytes = 6000;          // a 320x240 picture at quality 50

// A picture that begins like a JPEG and carries its send time and whether it is measured.
QByteArray picture(bool measured) {
    // Byte layout that the receive lambda reads back: 0-1 are the JPEG start marker, 2-9 the send
    // time in little-endian, and 10 is 'M' or 'W'. If one side changes its offsets, the other must
    // change with it.
    QByteArray p(kPictureBytes, '\x33');
    p[0] = char(0xFF);
    p[1] = char(0xD8);
    p[10] = measured ? 'M' : 'W';
    // The time is taken as the picture is built, just before framing and sending, so the latency
    // covers the framing, the server's relaying and the delivery.
    qToLittleEndian<qint64>(bench::currentNs(), p.data() + 2);
    return p;
}

void BM_VideoRelay(benchmark::State& state) {
    const int viewers = kPublishers * kViewersEach;
    const int n = kPublishers + viewers; // clients 0..9 publish
    std::vector<double> latenciesUs;
    double cpuPerViewerPictureUs = 0;
    for (auto _ : state) {
        // The accounts user0..user{n-1} match crowd->nick(i), because the crowd is built with the
        // default firstUser of 0.
        bench::LoopbackServer server(n, [](server::Server& s) { s.rooms().seedDemo(); });
        int joined = 0, camsOn = 0;
        std::unique_ptr<bench::ClientCrowd> crowd;
        // The handler captures crowd by reference and calls it on RLogin, so the pointer has to be
        // declared first and assigned here before any login is sent.
        crowd =
            std::make_unique<bench::ClientCrowd>(server.port(), n, [&](int i, const net::ParsedCommand& cmd) {
                // Each RLogin is answered with that client's JoinRoom, so logins chain into joins,
                // and joined counts the RJoinRoom answers up to n.
                if (cmd.name == "RLogin")
                    crowd->send(i, net::makeCommand("JoinRoom", {crowd->nick(i), "Lobby", "Welcome", {}}));
                else if (cmd.name == "RJoinRoom")
                    ++joined;
                else if (cmd.name == "VCapON" && i == 0) // client 0 hears every cam start
                    ++camsOn;
            });
        if (!crowd->connectAll(60000)) return state.SkipWithError("clients did not connect");
        for (int i = 0; i < n; ++i)
            crowd->login(i);
        if (!bench::spinUntil([&] { return joined == n; }, 120000))
            return state.SkipWithError("joins did not finish");

        std::vector<std::unique_ptr<net::FramedConnection>> video;
        // The per-client count of frames on the video connection, indexed the same way as the
        // crowd, so video[i] and command client i share one nick.
        std::vector<int> seen(size_t(n), 0);
        int connected = 0, watching = 0;
        qint64 received = 0;
        latenciesUs.clear();
        latenciesUs.reserve(size_t(viewers) * kPictures);
        for (int i = 0; i < n; ++i) {
            auto c = std::make_unique<net::FramedConnection>();
            c->setAddress("127.0.0.1");
            c->setPort(server.videoPort());
            QObject::connect(c.get(), &net::FramedConnection::connected, [&] { ++connected; });
            QObject::connect(c.get(), &net::FramedConnection::frameReceived,
                             [&, i](net::FramedConnection*, const QByteArray& frame) {
                                 // A client's first frame of any kind raises watching once, and
                                 // this is how the warm-up loop learns that the server has begun
                                 // relaying to it.
                                 if (seen[size_t(i)]++ == 0) ++watching;
                                 if (frame[10] != 'M') return; // warm-up pictures
                                 // The offsets match picture(): the send time at byte 2, compared
                                 // against the same monotonic clock on arrival.
                                 const qint64 sentNs = qFromLittleEndian<qint64>(frame.constData() + 2);
                                 latenciesUs.push_back(double(bench::currentNs() - sentNs) / 1000.0);
                                 ++received;
                             });
            c->setActive(true);
            video.push_back(std::move(c));
        }
        if (!bench::spinUntil([&] { return connected == n; }, 60000))
            return state.SkipWithError("video connections did not open");
        // The handshakes go out only after every video connection has opened, each naming the room
        // and the nick of command client i.
        for (int i = 0; i < n; ++i)
            video[size_t(i)]->sendStream(net::buildVideoHandshake({"Welcome", crowd->nick(i)}));
        for (int p = 0; p < kPublishers; ++p)
            crowd->send(p, net::makeCommand("VCapON", {crowd->nick(p), "Welcome"}));
        if (!bench::spinUntil([&] { return camsOn == kPublishers; }, 10000))
            return state.SkipWithError("no cams");
        // Viewer v watches publisher v % 10 in his first cam window.
        for (int v = 0; v < viewers; ++v)
            crowd->send(kPublishers + v, net::makeCommand("VCapFrom", {crowd->nick(kPublishers + v),
                                                                       crowd->nick(v % kPublishers), "1"}));
        // The choices carry no answer: publish until every viewer sees, then measure.
        const qint64 warmUpEnd = bench::currentNs() + 60'000'000'000;
        // Each pass sends one unmeasured picture per publisher, then waits at most one picture gap
        // of 66 ms, so the warm-up runs at about 15 pictures a second until every viewer has seen
        // one or 60 s have passed.
        while (watching < viewers) {
            if (bench::currentNs() > warmUpEnd) return state.SkipWithError("viewers did not see");
            for (int p = 0; p < kPublishers; ++p)
                video[size_t(p)]->sendStream(net::buildVideoFrame(picture(false), crowd->nick(p)));
            bench::spinUntil([&] { return watching == viewers; }, int(kPictureGapNs / 1'000'000));
        }
        bench::spinUntil([] { return false; }, 300); // the warm-up pictures drain

        // The CPU reading is taken after the drain, so the warm-up relaying falls outside the
        // measured time.
        const double cpuBefore = server.cpuSeconds();
        qint64 next = bench::currentNs();
        // next moves by a fixed gap from the start, not from the actual send. A late pass
        // therefore sends at once and the schedule does not drift; 30 rounds of 10 pictures make
        // 300 sends.
        for (int sent = 0; sent < kPictures;) {
            if (bench::currentNs() >= next) {
                for (int p = 0; p < kPublishers; ++p)
                    video[size_t(p)]->sendStream(net::buildVideoFrame(picture(true), crowd->nick(p)));
                ++sent;
                next += kPictureGapNs;
            }
            // Waits at most 1 ms, so writes go out and arriving frames are timed while the loop
            // waits for the next send.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        // 1,000 viewers times 30 pictures makes 30,000 deliveries. A shortfall after the 60 s wait
        // is not skipped but shows in delivered_share.
        const qint64 expected = qint64(viewers) * kPictures;
        bench::spinUntil([&] { return received >= expected; }, 60000);
        // CPU time is divided by the deliveries that arrived; max(…, 1) keeps a zero count from
        // dividing by zero.
        cpuPerViewerPictureUs =
            (server.cpuSeconds() - cpuBefore) * 1e6 / double(std::max<qint64>(received, 1));
        // For example, 29,700 of 30,000 arrivals gives 0.99.
        state.counters["delivered_share"] = double(received) / double(expected);
        for (auto& c : video)
            c->setActive(false);
    }
    // This also keeps the indexing below off an empty vector.
    if (latenciesUs.empty()) return state.SkipWithError("nothing arrived");
    std::sort(latenciesUs.begin(), latenciesUs.end());
    // The indices come from the sorted list: with 30,000 latencies the median is element 15,000
    // and p99 is element 29,700.
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
    state.counters["server_cpu_us_per_viewer_picture"] = cpuPerViewerPictureUs;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    server::setLoggingEnabled(false);
    benchmark::RegisterBenchmark("VideoRelay", BM_VideoRelay)->Iterations(1)->Unit(benchmark::kMillisecond);
    // This is the name Google Benchmark gives a benchmark fixed at one iteration; runWithRatios
    // looks each figure up by it among the median runs.
    const char* run = "VideoRelay/iterations:1";
    korvex::bench::declareFigure("server_video_relay_median", run, "median_us", "us");
    korvex::bench::declareFigure("server_video_relay_p99", run, "p99_us", "us");
    korvex::bench::declareFigure("server_video_cpu_per_viewer_picture", run,
                                 "server_cpu_us_per_viewer_picture", "us");
    korvex::bench::declareFigure("server_video_delivered_share", run, "delivered_share", "share");
    return korvex::bench::runWithRatios(argc, argv);
}
