// Refreshing the picture list of a folder with 1,000 / 10,000 / 100,000 pictures.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "tests/form_fixture.h"

namespace {

void fillFolder(const QString& dir, int count) {
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/2024-03-05_14-07-%2_固定範囲(キー).png").arg(dir).arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
}

void BM_CountImages(benchmark::State& state) {
    FormFixture fixture;
    fillFolder(fixture.pics(), int(state.range(0)));
    fixture.writeFolderAndRange(0, 0, 10, 10);
    TForm1& form = fixture.start();
    for (auto _ : state) form.CountImages();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CountImages)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
