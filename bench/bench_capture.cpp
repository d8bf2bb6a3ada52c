// The stages of one capture on a fixed 1920x1080 and 3840x2160 desktop picture: grab (when a
// display is there), the cut and the clipboard's copy of it, PNG (as saved, and on one thread), PNG
// through libpng for reference, JPEG, and saving the file (synced, and unsynced for comparison).
#include <benchmark/benchmark.h>
#include <png.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <optional>

#include "capture/capture_pipeline.h"
#include "capture/image_encoders.h"
#include "desktop_picture.h"
#include "platform/atomic_file.h"
#include "platform/memory_tuning.h"
#include "platform/x11_screen_grabber.h"

namespace {

const QImage& desktop(int width) {
    static const QImage hd = makeDesktopPicture(1920, 1080);
    static const QImage uhd = makeDesktopPicture(3840, 2160);
    return width == 1920 ? hd : uhd;
}

void setSizes(benchmark::internal::Benchmark* b) { b->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond); }

// The saved cut is a view into the desktop picture; the clipboard gets a copy.
void BM_Cut800x600(benchmark::State& state) {
    const QImage& d = desktop(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(cutPicture(d, 100, 100, 800, 600));
}
BENCHMARK(BM_Cut800x600)->Apply(setSizes)->Unit(benchmark::kMicrosecond);

void BM_ClipboardCopy800x600(benchmark::State& state) {
    const QImage& d = desktop(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(d.copy(100, 100, 800, 600));
}
BENCHMARK(BM_ClipboardCopy800x600)->Apply(setSizes);

void BM_PngAsSaved(benchmark::State& state) {
    const QImage& d = desktop(int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) bytes = encodePng(d).size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PngAsSaved)->Apply(setSizes)->UseRealTime();

void BM_PngOneThread(benchmark::State& state) {
    const QImage& d = desktop(int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) bytes = encodePng(d, PngThreads::One).size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PngOneThread)->Apply(setSizes)->UseRealTime();

void BM_PngCut800x600(benchmark::State& state) {
    const QImage cut = desktop(3840).copy(1200, 700, 800, 600);
    for (auto _ : state) benchmark::DoNotOptimize(encodePng(cut));
}
BENCHMARK(BM_PngCut800x600)->Unit(benchmark::kMillisecond)->UseRealTime();

// libpng at level 7 with its adaptive filters, the reference for time and size.
void BM_LibpngLevel7(benchmark::State& state) {
    const QImage& d = desktop(int(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        png_image info{};
        info.version = PNG_IMAGE_VERSION;
        info.width = png_uint_32(d.width());
        info.height = png_uint_32(d.height());
        info.format = PNG_FORMAT_BGRA;
        // The simplified API has no level setting; the classic one below does.
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop pi = png_create_info_struct(png);
        std::vector<unsigned char> out;
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, png_size_t n) {
                auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
                v->insert(v->end(), data, data + n);
            },
            nullptr);
        png_set_compression_level(png, 7);
        png_set_IHDR(png, pi, info.width, info.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, pi);
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        for (int y = 0; y < d.height(); ++y) png_write_row(png, const_cast<png_bytep>(d.constScanLine(y)));
        png_write_end(png, pi);
        png_destroy_write_struct(&png, &pi);
        bytes = out.size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_LibpngLevel7)->Apply(setSizes)->UseRealTime();

void BM_Jpeg90(benchmark::State& state) {
    const QImage& d = desktop(int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) bytes = encodeJpeg(d, 90).size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Jpeg90)->Apply(setSizes);

// Saving a picture as a capture does: an unnamed file, synced, linked in, the folder synced.
// Each round writes a new picture, removed again outside the timed part.
void BM_SavePicture(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray file = encodePng(desktop(int(state.range(0))));
    for (auto _ : state) {
        const QString name = writeNewFile(dir.path(), QStringLiteral("x.png"), file);
        state.PauseTiming();
        QFile::remove(dir.filePath(name));
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(file.size());
}
BENCHMARK(BM_SavePicture)->Apply(setSizes)->UseRealTime();

// The same bytes written and closed without any sync: what the syncs cost is the difference.
void BM_SaveWithoutSync(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray file = encodePng(desktop(int(state.range(0))));
    for (auto _ : state) {
        QFile out(dir.filePath(QStringLiteral("x.png")));
        if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
            state.SkipWithError("write failed");
        out.close();
        state.PauseTiming();
        out.remove();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveWithoutSync)->Apply(setSizes)->UseRealTime();

// The whole root window of the display the benchmark runs on (skipped without one), through the
// kept segment as the program makes it (argument 1: a memfd where the server takes one) and
// through the System V fallback (argument 0).
void BM_GrabDesktop(benchmark::State& state) {
    std::unique_ptr<X11ScreenGrabber> grabber = X11ScreenGrabber::fromApplication();
    if (!grabber) {
        state.SkipWithError("no X11 display");
        return;
    }
    grabber->setMemfdAllowed(state.range(0) != 0);
    QSize size = grabber->grab().size();  // the segment made and its pages touched
    for (auto _ : state) size = grabber->grab().size();
    state.counters["width"] = size.width();
    state.counters["memfd"] = grabber->segmentKind() == X11ScreenGrabber::SegmentKind::Memfd ? 1 : 0;
}
BENCHMARK(BM_GrabDesktop)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    keepPictureBuffersOffTheHeap();  // as the program does, or fresh pages would be timed
    // The grab needs the application's X11 connection; the other stages need none.
    std::optional<QGuiApplication> app;
    if (qEnvironmentVariableIsSet("DISPLAY")) app.emplace(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
