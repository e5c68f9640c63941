// The two ends of a cam picture on the client. A capture tick: a 640x480 picture compressed to the frame that
// goes out (JPEG quality 50 and the 32-byte name), against the bare TurboJPEG work the classic path does
// for it (compress at the default quality, decompress, compress again at 50). And a received frame: the
// picture decoded and drawn scaled into a cam window (offscreen). Both as frames per CPU second.
#include "net/MediaPackets.h"
#include "support/Ratio.h"
#include "video/CamWindow.h"
#include "video/Camera.h"
#include "video/JpegCodec.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

using namespace korvex;

namespace {

// A camera-like picture: the test pattern, which has edges, text and flat areas.
const QImage& cameraPicture() {
    static const QImage picture = [] {
        video::TestPatternCamera camera("alice");
        QString error;
        camera.start({640, 480}, &error);
        return camera.grab().copy();
    }();
    return picture;
}

void BM_BareDoubleEncode(benchmark::State& state) {
    const QImage& picture = cameraPicture();
    tjhandle compressor = tjInitCompress();
    tjhandle decompressor = tjInitDecompress();
    std::vector<unsigned char> pixels(size_t(picture.width()) * picture.height() * 4);
    for (auto _ : state) {
        unsigned char* first = nullptr;
        unsigned long firstSize = 0;
        tjCompress2(compressor, picture.constBits(), picture.width(), int(picture.bytesPerLine()),
                    picture.height(), TJPF_BGRX, &first, &firstSize, TJSAMP_420, 75, 0);
        tjDecompress2(decompressor, first, firstSize, pixels.data(), picture.width(), picture.width() * 4,
                      picture.height(), TJPF_BGRX, 0);
        unsigned char* second = nullptr;
        unsigned long secondSize = 0;
        tjCompress2(compressor, pixels.data(), picture.width(), picture.width() * 4, picture.height(),
                    TJPF_BGRX, &second, &secondSize, TJSAMP_420, 50, 0);
        benchmark::DoNotOptimize(secondSize);
        tjFree(first);
        tjFree(second);
    }
    state.counters["frames_per_cpu_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    tjDestroy(compressor);
    tjDestroy(decompressor);
}

// A camera whose newest picture is always the same one: the tick's own work, without drawing a pattern.
class StillCamera : public video::Camera {
public:
    QString device() const override { return QStringLiteral("still"); }
    bool start(QSize, QString*) override { return true; }
    void stop() override {}
    bool active() const override { return true; }
    QImage grab() override { return cameraPicture(); }
};

void BM_CaptureTick(benchmark::State& state) {
    StillCamera camera;
    const QByteArray nick = "alice";
    for (auto _ : state) {
        const QByteArray frame = net::buildVideoFrame(video::encodeJpeg(camera.grab()), nick);
        benchmark::DoNotOptimize(frame.size());
    }
    state.counters["frames_per_cpu_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeIntoCamWindow(benchmark::State& state) {
    const QByteArray frame = net::buildVideoFrame(video::encodeJpeg(cameraPicture()), "alice");
    QTemporaryDir folder; // the window keeps its position there
    QDir(folder.path()).mkpath("Data");
    video::CamWindow window(1, folder.path() + "/", nullptr);
    window.resize(400, 330);
    window.show();
    window.choose("alice");
    for (auto _ : state) {
        const auto parsed = net::parseVideoFrame(frame);
        window.showPicture(video::decodeJpeg(parsed->jpeg));
        window.picture()->repaint();
    }
    state.counters["frames_per_cpu_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("BareDoubleEncode", BM_BareDoubleEncode)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("CaptureTick", BM_CaptureTick)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DecodeIntoCamWindow", BM_DecodeIntoCamWindow)
        ->Unit(benchmark::kMicrosecond);
    korvex::bench::declareRatio("video_capture_tick_vs_bare_double_encode", "BareDoubleEncode",
                                "CaptureTick");
    korvex::bench::declareFigure("video_capture_tick_frames_per_cpu_second", "CaptureTick",
                                 "frames_per_cpu_second", "frames/s");
    korvex::bench::declareFigure("video_bare_double_encode_frames_per_cpu_second", "BareDoubleEncode",
                                 "frames_per_cpu_second", "frames/s");
    korvex::bench::declareFigure("video_decode_into_cam_window_frames_per_cpu_second", "DecodeIntoCamWindow",
                                 "frames_per_cpu_second", "frames/s");
    return korvex::bench::runWithRatios(argc, argv);
}
