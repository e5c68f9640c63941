// Room voice between two clients through the reference server on loopback, with the demo's codec list.
//
// Mouth to ear: a burst at the start of alice's talk, pushed into her engine in capture fragments (10 ms) at
// the pace of a capture device, found in what bob's engine hands a playback device that pulls every 10 ms and
// keeps 20 ms queued (the buffer sizes the client asks the sound server for). Both use the program's
// defaults: low-latency packets, noise suppression and automatic gain. The delay is split into what the
// sender collects before a packet goes out (whole codec blocks of 40 ms), what the server's prebuffer
// setting adds (from the first packet's arrival to the start of playback), and the rest (device buffers,
// the listener's talk start, engine, relay).
//
// Client CPU: the room voice of a media room window (RoomVoice: sound connection, ping, engine) connected to
// the room's sound and idle for 10 s, then talking for 10 s (both streams encoded, packets sent), as CPU time
// of the client's thread in percent of one core.
#include "net/MediaPackets.h"
#include "rooms/RoomUserList.h"
#include "server/Log.h"
#include "server/Server.h"
#include "session/ClientContext.h"
#include "session/MediaConnection.h"
#include "support/ClientCrowd.h"
#include "support/LoopbackServer.h"
#include "support/Ratio.h"
#include "voice/RoomVoice.h"
#include "voice/VoiceEngine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>

using namespace korvex;

namespace {

constexpr int kCaptureBufferMs = voice::RoomVoice::kCaptureBufferMs;
constexpr int kPlaybackPullMs = 10;
constexpr int kPlaybackQueuedMs = voice::RoomVoice::kPlaybackBufferMs;

const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);

int demoPrebuffer(const QByteArray& codec) {
    for (const auto& c : server::ServerConfig::demoCodecs())
        if (c.name == codec) return c.prebufferMs;
    return 2500;
}

// Lets the event loop wait for events (not spin) for ms, as the program's own loop does.
void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Two users (user0 talks, user1 listens) in "Welcome", user0 holding the mic.
struct TwoInARoom {
    bench::LoopbackServer server{
        2, [](server::Server& s) { s.rooms().seedDemo(); },
        [](server::ServerConfig& c) { c.codecs = server::ServerConfig::demoCodecs(); }};
    std::unique_ptr<bench::ClientCrowd> crowd;
    bool ready = false;

    TwoInARoom() {
        int joined = 0;
        bool mic = false;
        crowd =
            std::make_unique<bench::ClientCrowd>(server.port(), 2, [&](int i, const net::ParsedCommand& cmd) {
                if (cmd.name == "RLogin")
                    crowd->send(i, net::makeCommand("JoinRoom", {crowd->nick(i), "Lobby", "Welcome", {}}));
                else if (cmd.name == "RJoinRoom")
                    ++joined;
                else if (cmd.name == "SetMic" && i == 1)
                    mic = true;
            });
        if (!crowd->connectAll(10000)) return;
        crowd->login(0);
        crowd->login(1);
        if (!bench::spinUntil([&] { return joined == 2; }, 10000)) return;
        crowd->send(0, net::makeCommand("SetMic", {"user0", "Welcome", "Lobby"}));
        ready = bench::spinUntil([&] { return mic; }, 10000);
    }
};

struct Split {
    double total = 0, accumulation = 0, prebuffer = 0;
};

void BM_MouthToEar(benchmark::State& state, const char* codec, bool highSpeed) {
    server::setLoggingEnabled(false);
    TwoInARoom room;
    if (!room.ready) return state.SkipWithError("the room did not get ready");

    const auto settings = [&] {
        return voice::VoiceSettings{dataDir, highSpeed, [](const QByteArray& c) { return demoPrebuffer(c); }};
    };
    voice::VoiceEngine alice(settings(), nullptr, nullptr);
    voice::VoiceEngine bob(settings(), nullptr, nullptr);
    alice.applyRoomCodec(codec);
    bob.applyRoomCodec(codec);
    session::MediaConnection aliceSound, bobSound;
    aliceSound.setHandshake([&] {
        return net::buildSoundHandshake({"Welcome", highSpeed, alice.sendCodec()});
    });
    bobSound.setHandshake([&] { return net::buildSoundHandshake({"Welcome", highSpeed, bob.sendCodec()}); });
    for (session::MediaConnection* s : {&aliceSound, &bobSound}) {
        s->setTarget("127.0.0.1", room.server.soundPort());
        s->open();
    }
    if (!bench::spinUntil([&] { return aliceSound.isConnected() && bobSound.isConnected(); }, 5000))
        return state.SkipWithError("sound connections did not open");
    alice.setSoundConnected(true);

    qint64 firstSent = 0, firstArrived = 0, playing = 0;
    QObject::connect(&alice, &voice::VoiceEngine::packetReady, &aliceSound, [&](const QByteArray& p) {
        if (!firstSent) firstSent = bench::currentNs();
        aliceSound.sendFrame(p);
    });
    QObject::connect(&bobSound, &session::MediaConnection::frameReceived, &bob, [&](const QByteArray& f) {
        if (!firstArrived) firstArrived = bench::currentNs();
        bob.receiveFrame(f);
        if (bob.playbackStarted() && !playing) playing = bench::currentNs();
    });

    const int rate = alice.captureRate();
    const std::size_t chunk = std::size_t(rate * kCaptureBufferMs / 1000);
    std::vector<std::int16_t> burst(chunk, 0), silence(chunk, 0);
    for (std::size_t i = 0; i < chunk / 2; ++i)
        burst[i] = std::int16_t(16000 * std::sin(2 * M_PI * 1000 * double(i) / rate));
    const std::size_t pull = std::size_t(voice::PlaybackChain::kOutputRate * kPlaybackPullMs / 1000);
    std::vector<std::int16_t> out(pull);

    Split sum;
    int runs = 0;
    for (auto _ : state) {
        firstSent = firstArrived = playing = 0;
        bob.stopAudio();
        bob.clearReceived();
        alice.startTalking();
        // The burst was spoken during the capture buffer that hands it over: the device's part of the delay.
        const qint64 handedOver = bench::currentNs();
        const qint64 mouth = handedOver - qint64(kCaptureBufferMs) * 1'000'000;
        alice.captureSamples(burst.data(), burst.size());
        qint64 ear = 0;
        QTimer capture, playback;
        capture.setTimerType(Qt::PreciseTimer);
        playback.setTimerType(Qt::PreciseTimer);
        QObject::connect(&capture, &QTimer::timeout,
                         [&] { alice.captureSamples(silence.data(), silence.size()); });
        QObject::connect(&playback, &QTimer::timeout, [&] {
            if (!bob.playbackStarted() || ear) return;
            const qint64 pulledAt = bench::currentNs();
            const std::size_t n = bob.readPlayback(out.data(), out.size());
            for (std::size_t i = 0; i < n; ++i)
                if (std::abs(out[i]) > 3000) {
                    ear = pulledAt + qint64(kPlaybackQueuedMs) * 1'000'000 +
                          qint64(i) * 1'000'000'000 / voice::PlaybackChain::kOutputRate;
                    break;
                }
        });
        capture.start(kCaptureBufferMs);
        playback.start(kPlaybackPullMs);
        QEventLoop wait;
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &wait, &QEventLoop::quit);
        QObject::connect(&playback, &QTimer::timeout, &wait, [&] {
            if (ear) wait.quit();
        });
        giveUp.start(5000);
        wait.exec();
        const bool heard = ear != 0;
        capture.stop();
        playback.stop();
        alice.stopTalking();
        bench::spinUntil([] { return false; }, 50);
        if (!heard) return state.SkipWithError("the burst did not arrive");
        sum.total += double(ear - mouth) / 1e6;
        sum.accumulation += double(firstSent - handedOver) / 1e6;
        sum.prebuffer += double(playing - firstArrived) / 1e6;
        ++runs;
    }
    state.counters["total_ms"] = sum.total / runs;
    state.counters["accumulation_ms"] = sum.accumulation / runs;
    state.counters["prebuffer_ms"] = sum.prebuffer / runs;
    state.counters["rest_ms"] = (sum.total - sum.accumulation - sum.prebuffer) / runs;
    // What the listener learnt on the way: talks that ran dry and went on, and the start margin they earned.
    state.counters["underruns"] = bob.underruns();
    state.counters["margin_packets"] = bob.startMarginPackets();
}

void BM_ClientCpu(benchmark::State& state) {
    server::setLoggingEnabled(false);
    TwoInARoom room;
    if (!room.ready) return state.SkipWithError("the room did not get ready");
    voice::roomAudioDevices() = [] { return voice::AudioDevices{}; };
    session::ClientContext ctx;
    ctx.settings.appDir = dataDir;
    ctx.settings.highSpeed = true;
    ctx.state.ownNick = "user0";
    ctx.state.soundPort = room.server.soundPort();
    ctx.connection.framed().setHost(QStringLiteral("127.0.0.1"));
    rooms::RoomUserList users;
    voice::RoomVoice voice(ctx, users, "Welcome", "Lobby");
    voice.applyRoomCodec("OPUS_16000M");
    voice.setUp();
    if (!bench::spinUntil([&] { return voice.soundOn(); }, 5000))
        return state.SkipWithError("the sound connection did not open");

    const double seconds = double(state.range(0));
    double idle = 0, talking = 0;
    for (auto _ : state) {
        double before = threadCpuSeconds();
        runEventLoop(int(seconds * 1000));
        idle = (threadCpuSeconds() - before) / seconds * 100;

        const int rate = voice.engine().captureRate();
        const auto pcm = [&] {
            std::vector<std::int16_t> s(std::size_t(rate * kCaptureBufferMs / 1000));
            for (std::size_t i = 0; i < s.size(); ++i)
                s[i] = std::int16_t(6000 * std::sin(2 * M_PI * 220 * double(i) / rate));
            return s;
        }();
        voice.talkButtonClicked();
        QTimer capture;
        capture.setTimerType(Qt::PreciseTimer);
        QObject::connect(&capture, &QTimer::timeout,
                         [&] { voice.engine().captureSamples(pcm.data(), pcm.size()); });
        before = threadCpuSeconds();
        capture.start(kCaptureBufferMs);
        runEventLoop(int(seconds * 1000));
        capture.stop();
        talking = (threadCpuSeconds() - before) / seconds * 100;
        voice.talkStop();
    }
    state.counters["idle_cpu_percent"] = idle;
    state.counters["talking_cpu_percent"] = talking;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("MouthToEar/gsm1", BM_MouthToEar, "GSM1", false)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MouthToEar/opus", BM_MouthToEar, "OPUS_16000M", true)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ClientCpu", BM_ClientCpu)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
    for (const char* label : {"gsm1", "opus"}) {
        const std::string run = std::string("MouthToEar/") + label + "/iterations:5";
        const std::string name = std::string("voice_mouth_to_ear_") + label;
        korvex::bench::declareFigure(name, run, "total_ms", "ms");
        korvex::bench::declareFigure(name + "_accumulation", run, "accumulation_ms", "ms");
        korvex::bench::declareFigure(name + "_prebuffer", run, "prebuffer_ms", "ms");
        korvex::bench::declareFigure(name + "_rest", run, "rest_ms", "ms");
    }
    korvex::bench::declareFigure("voice_client_cpu_idle", "ClientCpu/10/iterations:1", "idle_cpu_percent",
                                 "%");
    korvex::bench::declareFigure("voice_client_cpu_talking", "ClientCpu/10/iterations:1",
                                 "talking_cpu_percent", "%");
    return korvex::bench::runWithRatios(argc, argv);
}
