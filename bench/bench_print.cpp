// Printing one picture: placing it on the landscape page and handing it to the printer as 24-bit
// pixels, into a PDF file as Qt's CUPS path does (the two 100 ms waits before it are not counted).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "pictures/print_layout.h"
#include "platform/landscape_page.h"

namespace {

QImage noisyPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

void BM_PrintPage(benchmark::State& state) {
    const QImage picture = noisyPicture(int(state.range(0)), int(state.range(1)));
    QTemporaryDir dir;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFileName(dir.filePath(QStringLiteral("page.pdf")));
        paintLandscapePage(printer, [&](QPainter& painter, QSize printable) {
            drawPictureStretched(painter, printPlacement(picture.size(), printable.width()), picture);
        });
    }
}
BENCHMARK(BM_PrintPage)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");  // the default printer lookup must not wait on CUPS
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
