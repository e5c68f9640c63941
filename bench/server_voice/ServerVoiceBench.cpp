// One talker and 1,000 listeners in one room over loopback, at the rate of low-latency packets: a
// high-speed talker in a "GSM2" room sends a 130-byte "GSM2" packet and a 65-byte "GSM1" copy every 40 ms
// (one packet per 40 ms block group of each stream), and the server relays the copy to every listener (all
// low speed) and the "GSM2" packet to none. The time from sending a copy to its arrival at each listener
// (median, p99) and the server's CPU time per relayed packet and listener.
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

// 75 packets at 40 ms apart make three seconds.
constexpr int kPackets = 75;                // three seconds
constexpr qint64 kPacketGapNs = 40'000'000; // 25 packets a second
// The 65-byte copy also carries the measurement data: bytes 0-7 hold the send time and byte 8 the
// 'M' marker.
constexpr int kAudioBytes = 65;             // one "GSM1" block
constexpr int kHighQualityBytes = 130;      // two "GSM2" blocks

void BM_VoiceRelay(benchmark::State& state) {
    // Comes from Arg(1000) in main.
    const int listeners = int(state.range(0));
    const int n = listeners + 1; // client 0 talks
    std::vector<double> latenciesUs;
    double cpuPerListenerPacketUs = 0;
    for (auto _ : state) {
        bench::LoopbackServer server(n, [](server::Server& s) { s.rooms().seedDemo(); });
        int joined = 0;
        // Set when client 0, the talker, receives SetMic back from the server.
        bool micGranted = false;
        std::unique_ptr<bench::ClientCrowd> crowd;
        crowd =
            std::make_unique<bench::ClientCrowd>(server.port(), n, [&](int i, const net::ParsedCommand& cmd) {
                if (cmd.name == "RLogin")
                    crowd->send(i, net::makeCommand("JoinRoom", {crowd->nick(i), "Lobby", "Welcome", {}}));
                else if (cmd.name == "RJoinRoom")
                    ++joined;
                else if (cmd.name == "SetMic" && i == 0)
                    micGranted = true;
            });
        if (!crowd->connectAll(60000)) return state.SkipWithError("clients did not connect");
        for (int i = 0; i < n; ++i)
            crowd->login(i);
        if (!bench::spinUntil([&] { return joined == n; }, 120000))
            return state.SkipWithError("joins did not finish");

        std::vector<std::unique_ptr<net::FramedConnection>> sound;
        std::vector<bool> heard(size_t(n), false);
        int soundConnected = 0, hearing = 0;
        qint64 received = 0;
        latenciesUs.clear();
        latenciesUs.reserve(size_t(listeners) * kPackets);
        for (int i = 0; i < n; ++i) {
            auto c = std::make_unique<net::FramedConnection>();
            c->setAddress("127.0.0.1");
            c->setPort(server.soundPort());
            QObject::connect(c.get(), &net::FramedConnection::connected, [&] { ++soundConnected; });
            QObject::connect(c.get(), &net::FramedConnection::frameReceived,
                             [&, i](net::FramedConnection*, const QByteArray& frame) {
                                 // Skips the voice packet header to reach the payload the talker
                                 // built, where the time and marker sit.
                                 const char* audio = frame.constData() + net::kVoicePacketHeaderSize;
                                 if (!heard[size_t(i)]) {
                                     heard[size_t(i)] = true;
                                     ++hearing;
                                 }
                                 if (audio[8] != 'M') return; // warm-up voice
                                 const qint64 sentNs = qFromLittleEndian<qint64>(audio);
                                 latenciesUs.push_back(double(bench::currentNs() - sentNs) / 1000.0);
                                 ++received;
                             });
            c->setActive(true);
            sound.push_back(std::move(c));
        }
        if (!bench::spinUntil([&] { return soundConnected == n; }, 60000))
            return state.SkipWithError("sound connections did not open");
        // Client 0's handshake carries true and "GSM2", and every other client's carries false and
        // "GSM1"; these are the high-speed and low-speed settings the header describes.
        sound[0]->sendStream(net::buildSoundHandshake({"Welcome", true, "GSM2"}));
        for (std::size_t i = 1; i < sound.size(); ++i)
            sound[i]->sendStream(net::buildSoundHandshake({"Welcome", false, "GSM1"}));
        // Built once and resent unchanged every 40 ms; it carries no time, and only the copies are
        // measured.
        const QByteArray highQuality = net::buildVoicePacket("GSM2", QByteArray(kHighQualityBytes, '\x33'));
        // The talker asks for the mic, and no voice is sent until the server answers with SetMic.
        crowd->send(0, net::makeCommand("SetMic", {crowd->nick(0), "Welcome", "Lobby"}));
        if (!bench::spinUntil([&] { return micGranted; }, 10000)) return state.SkipWithError("no mic");
        // The handshakes carry no answer: talk until every listener hears, then measure.
        QByteArray audio(kAudioBytes, '\x55');
        const qint64 warmUpEnd = bench::currentNs() + 60'000'000'000;
        // Each pass sends one unmeasured copy, then waits at most one 40 ms gap, until every
        // listener has heard something or 60 s have passed.
        while (hearing < listeners) {
            if (bench::currentNs() > warmUpEnd) return state.SkipWithError("listeners did not hear");
            sound[0]->sendStream(net::buildLowQualityVoicePacket(audio));
            bench::spinUntil([&] { return hearing == listeners; }, int(kPacketGapNs / 1'000'000));
        }
        bench::spinUntil([] { return false; }, 300); // the warm-up voice drains

        // The reading is taken after the drain, so the warm-up relaying falls outside the measured
        // CPU time.
        const double cpuBefore = server.cpuSeconds();
        // Set once, so from here on every copy is measured.
        audio[8] = 'M';
        qint64 next = bench::currentNs();
        // next advances by a fixed 40 ms from the start, so a late pass sends at once instead of
        // letting the schedule drift.
        for (int sent = 0; sent < kPackets;) {
            if (bench::currentNs() >= next) {
                // Each round sends the "GSM2" packet first, then the copy, stamped just before it
                // is framed.
                sound[0]->sendStream(highQuality);
                qToLittleEndian<qint64>(bench::currentNs(), audio.data());
                sound[0]->sendStream(net::buildLowQualityVoicePacket(audio));
                ++sent;
                next += kPacketGapNs;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        // Every one of the 1,000 × 75 = 75,000 deliveries must arrive; any loss skips the run
        // instead of being reported as a share.
        if (!bench::spinUntil([&] { return received >= qint64(listeners) * kPackets; }, 60000))
            return state.SkipWithError("voice was lost");
        // The divisor is the number of packets sent times the listeners. For example, 0.75 s of
        // server CPU / 75,000 gives 10 µs.
        cpuPerListenerPacketUs = (server.cpuSeconds() - cpuBefore) * 1e6 / (double(kPackets) * listeners);
        for (auto& c : sound)
            c->setActive(false);
    }
    // With 75,000 sorted latencies, the median is element 37,500 and p99 is element 74,250.
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
    state.counters["server_cpu_us_per_listener_packet"] = cpuPerListenerPacketUs;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    server::setLoggingEnabled(false);
    benchmark::RegisterBenchmark("VoiceRelay", BM_VoiceRelay)
        ->Arg(1000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // This name has to match the run name Google Benchmark builds from Arg(1000) and
    // Iterations(1).
    const char* run = "VoiceRelay/1000/iterations:1";
    korvex::bench::declareFigure("server_voice_relay_median", run, "median_us", "us");
    korvex::bench::declareFigure("server_voice_relay_p99", run, "p99_us", "us");
    korvex::bench::declareFigure("server_voice_cpu_per_listener_packet", run,
                                 "server_cpu_us_per_listener_packet", "us");
    return korvex::bench::runWithRatios(argc, argv);
}
