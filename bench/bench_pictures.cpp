// Refreshing the picture list of a folder with 1,000 / 10,000 / 100,000 pictures.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "platform/freedesktop_trash.h"
#include "tests/program_fixture.h"

namespace {

// The number is padded to six digits (42 becomes 000042), so sorting by name gives the order of
// creation. One byte per file is enough, as only the listing is measured.
void fillFolder(const QString& dir, int count) {
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/2024-03-05_14-07-%2_固定範囲(キー).png")
                    .arg(dir)
                    .arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
}

void BM_CountImages(benchmark::State& state) {
    ProgramFixture fixture;
    fillFolder(fixture.pics(), int(state.range(0)));
    // Files and settings are in place before start(), so the program comes up with the full folder
    // and the loop times repeated refreshes only.
    fixture.writeFolderAndRange(0, 0, 10, 10);
    PictureFolder& folder = fixture.start().pictureFolder();
    for (auto _ : state) folder.refresh();
    // Gives Complexity() the picture count of each run, from which it fits how the time grows with
    // the folder.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CountImages)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// 10,000 pictures of 10,485 bytes under a cap of 90 MB: the check moves the oldest 1,000 to the
// real trash (in a temporary data folder). Compare with BM_TrashMovesAlone.
constexpr int kPictures = 10000;
// With a megabyte of 1,048,576 bytes the cap is 94,371,840 bytes: 9,000 files take 94,365,000 and
// fit, 9,001 take 94,375,485 and do not, so 1,000 of 10,000 have to go. Change these four
// constants together.
constexpr int kFileBytes = 10485;
constexpr int kCapMegabytes = 90;
constexpr int kOverCap = 1000;

void writeFolder(const QString& dir) {
    const QByteArray body(kFileBytes, 'x');
    for (int i = 0; i < kPictures; ++i) {
        QFile f(QStringLiteral("%1/2024-03-05_14-07-%2_固定範囲(キー).png")
                    .arg(dir)
                    .arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(body);
    }
}

// Depends on main() having pointed XDG_DATA_HOME at its temporary folder.
void emptyTrash() {
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();
}

void BM_CapWalk(benchmark::State& state) {
    ProgramFixture fixture;
    fixture.writeFolderAndRange(
        0, 0, 10, 10,
        "FolderCapacityEnabled=1\r\nFolderCapacitySize=" + QByteArray::number(kCapMegabytes) + "\r\n");
    fixture.platform.services.trash = FreedesktopTrash::forCurrentUser();
    fixture.platform.dialogs->messages.clear();
    Program& program = fixture.start();
    for (auto _ : state) {
        // Every round needs the full folder again: the files moved by the last round are recreated
        // and the rest overwritten, all outside the timed span. The refresh comes after the
        // writing so that the program's list matches the disk before the check.
        state.PauseTiming();
        emptyTrash();
        writeFolder(fixture.pics());
        program.pictureFolder().refresh();
        state.ResumeTiming();
        // The dereference relies on the cap being enabled in the settings written above.
        program.pictureFolder().enforceSizeCap(*program.sizeCap().limitBytes());
    }
    // Counted after the last round; 9,000 shows that the expected 1,000 files were moved.
    state.counters["left"] = double(QDir(fixture.pics()).entryList(QDir::Files).size());
}
BENCHMARK(BM_CapWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TrashMovesAlone(benchmark::State& state) {
    QTemporaryDir dir;
    const auto trash = FreedesktopTrash::forCurrentUser();
    for (auto _ : state) {
        state.PauseTiming();
        emptyTrash();
        writeFolder(dir.path());
        // All names share one time stamp, so the padded number decides the order and these are
        // files 0 to 999.
        QStringList oldest = QDir(dir.path()).entryList(QDir::Files, QDir::Name).mid(0, kOverCap);
        state.ResumeTiming();
        for (const QString& name : oldest) trash->moveToTrash(dir.filePath(name));
    }
}
BENCHMARK(BM_TrashMovesAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The cap benchmark uses the real trash: keep it in a folder of its own.
    QTemporaryDir data;
    // Set before the benchmarks run, because both emptyTrash() and the trash take their folder
    // from the environment.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
