// A drawing of the room window's send area (400 x 120, a few colours) made ready to send: encoded to GIF
// through giflib and field-escaped, against Qt's PNG writer of the same image.
#include "rooms/GifPicture.h"
#include "support/Ratio.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QImage drawing() {
    QImage image(400, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QColor colours[] = {Qt::red, Qt::blue, QColor("#008000"), Qt::black};
    for (int i = 0; i < 24; ++i) {
        p.setPen(QPen(colours[i % 4], 1 + i % 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(10 + i * 15, 10 + (i * 37) % 100, 40 + i * 14, 110 - (i * 23) % 90);
    }
    return image;
}

void BM_PaintGif(benchmark::State& state) {
    const QImage image = drawing();
    for (auto _ : state)
        benchmark::DoNotOptimize(korvex::rooms::encodePaintPicture(image));
}

void BM_PaintPng(benchmark::State& state) {
    const QImage image = drawing();
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        benchmark::DoNotOptimize(bytes);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::RegisterBenchmark("PaintGif", BM_PaintGif);
    benchmark::RegisterBenchmark("PaintPng", BM_PaintPng);
    korvex::bench::declareRatio("paint_gif_vs_png", "PaintPng", "PaintGif");
    return korvex::bench::runWithRatios(argc, argv);
}
