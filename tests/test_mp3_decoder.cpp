// MP3 files as the sound worker decodes them: a change of rate and channels in the middle of a
// file is told between two pieces, and an ID3v2 tag is skipped without being read into memory.
#include <sys/resource.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/errors.h"
#include "platform/mp3_decoder.h"

namespace {

// An MP3 of a tone made with sox and lame; empty when they are missing or fail.
QByteArray makeMp3(const QTemporaryDir& dir, int rate, int channels, double seconds) {
    // Rate and channels are in the name so that two tones made in one directory stay apart. The
    // length is not, so a second tone of the same format would overwrite the first.
    const QString wav = dir.filePath(QStringLiteral("tone-%1-%2.wav").arg(rate).arg(channels));
    const QString mp3 = wav + QStringLiteral(".mp3");
    // execute() waits for the program to end and gives a negative number when it cannot start or
    // crashes, so one test against 0 covers every failure. sox must finish first, because lame
    // reads the file it wrote.
    if (QProcess::execute(QStringLiteral("sox"),
                          {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate),
                           QStringLiteral("-c"), QString::number(channels), wav, QStringLiteral("synth"),
                           QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440")}) != 0 ||
        QProcess::execute(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3}) != 0)
        return {};
    QFile f(mp3);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Asked before makeMp3() so that a missing tool skips the test, while an installed tool that fails
// gives empty bytes and fails it.
bool toolsInstalled() {
    return !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("lame")).isEmpty();
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    // A short write counts as a failure too and gives an empty path. On success the file is closed
    // as f goes out of scope, so the caller can open the path at once.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
    return path;
}

long maxResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux counts this in kilobytes. It is a peak that never falls, so memory used earlier in the
    // process can hide later use.
    return usage.ru_maxrss;
}

}  // namespace

class Mp3DecoderTest : public QObject {
    Q_OBJECT
  private slots:
    // First, while the process's resident high-water mark is still low.
    void aLargeId3TagIsSkippedNotRead() {
        if (!toolsInstalled()) QSKIP("needs sox and lame");
        QTemporaryDir dir;
        const QByteArray mp3 = makeMp3(dir, 44100, 1, 0.3);
        QVERIFY(!mp3.isEmpty());
        // An ID3v2.3 tag of 200 MB (a size in 7-bit bytes), one frame of padding, before the sound.
        constexpr quint32 kTag = 200u << 20;
        // The length is given because the bytes contain zeros, at which a plain string literal
        // would be cut off.
        QByteArray header("ID3\x03\x00\x00", 6);
        // Seven bits go into each byte, highest first: 200 << 20 is 209715200, or 100 × 2^21, so
        // the four bytes are 100, 0, 0, 0. The size leaves out the ten header bytes, which is why
        // the sound starts at header.size() + kTag.
        for (int shift : {21, 14, 7, 0}) header += char((kTag >> shift) & 0x7f);
        const QString path = dir.filePath(QStringLiteral("tagged.mp3"));
        {
            // The block closes the file, so everything written is on disk before the decoder opens
            // it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(header);
            QVERIFY(f.resize(header.size() + kTag));  // sparse: no disk spent on it
            QVERIFY(f.seek(header.size() + kTag));
            f.write(mp3);
        }
        // Taken after the tools have run and the file is written, so that only the decoder's own
        // growth is measured.
        const long before = maxResidentKb();
        Mp3Decoder decoder(path);
        QCOMPARE(decoder.rate(), 44100u);
        QVERIFY(!decoder.first().empty());
        // The limit is 50 MB, well under the 200 MB that reading the whole tag would add.
        QVERIFY2(maxResidentKb() - before < 50 * 1024, qPrintable(QString::number(maxResidentKb() - before)));
    }

    void aChangeOfFormatIsToldBetweenPieces() {
        if (!toolsInstalled()) QSKIP("needs sox and lame");
        QTemporaryDir dir;
        const QByteArray mono = makeMp3(dir, 44100, 1, 0.5), stereo = makeMp3(dir, 22050, 2, 0.5);
        QVERIFY(!mono.isEmpty() && !stereo.isEmpty());
        // MP3 is a run of independent frames, so two files laid end to end form one stream whose
        // format changes at the join.
        const QString path = write(dir, QStringLiteral("two.mp3"), mono + stereo);
        Mp3Decoder decoder(path);
        QCOMPARE(decoder.rate(), 44100u);
        QCOMPARE(decoder.channels(), uint8_t(1));
        // The constructor has already decoded the first piece, and read() goes on after it.
        // Without first() the mono part would come out too short.
        qint64 firstBytes = qint64(decoder.first().size()), secondBytes = 0;
        int changes = 0;
        std::vector<unsigned char> buffer;
        std::string error;
        for (;;) {
            const Mp3Decoder::Piece piece = decoder.read(buffer, error);
            QVERIFY2(piece != Mp3Decoder::Piece::Error, error.c_str());
            if (piece == Mp3Decoder::Piece::End) break;
            if (piece == Mp3Decoder::Piece::NewFormat) {
                ++changes;
                // By the time NewFormat is returned, rate and channels are already those of the
                // coming piece. The buffer is empty, so no sound of either format is mixed into
                // the announcement.
                QCOMPARE(decoder.rate(), 22050u);
                QCOMPARE(decoder.channels(), uint8_t(2));
                QVERIFY(buffer.empty());
                continue;
            }
            (changes == 0 ? firstBytes : secondBytes) += qint64(buffer.size());
        }
        QCOMPARE(changes, 1);
        // About half a second of each, give or take the encoder's padding.
        const double firstSeconds = double(firstBytes) / (44100 * 2),
                     secondSeconds = double(secondBytes) / (22050 * 4);
        QVERIFY2(firstSeconds > 0.45 && firstSeconds < 0.7, qPrintable(QString::number(firstSeconds)));
        QVERIFY2(secondSeconds > 0.45 && secondSeconds < 0.7, qPrintable(QString::number(secondSeconds)));
    }

    void filesThatCannotBePlayedAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("words");
        QTest::newRow("empty") << QByteArray() << QString();
        // The last size byte, 0x10, announces the 16 zero bytes that follow, so the tag is
        // complete and the file ends where sound should begin.
        QTest::newRow("a tag and nothing else")
            << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x10", 10) + QByteArray(16, '\0') << QString();
        QTest::newRow("text") << QByteArray("this is no sound\n") << QString();
    }
    void filesThatCannotBePlayedAreRefused() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = write(dir, QStringLiteral("bad.mp3"), bytes);
        try {
            Mp3Decoder decoder(path);
            // Reached only if the constructor did not throw. An exception of another type is not
            // caught below and fails the test as well.
            QFAIL("opened");
        } catch (const PlatformError& e) {
            QVERIFY2(e.text().startsWith(QStringLiteral("MP3 ファイルを再生できません: ") + path),
                     qPrintable(e.text()));
        }
    }
};

QTEST_GUILESS_MAIN(Mp3DecoderTest)
#include "test_mp3_decoder.moc"
