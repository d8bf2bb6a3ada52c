// The capture sound on fakes: the sound list with the MP3 folders, the switch, the choice and
// what each capture or "再生" plays.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "capture/range_overlay.h"
#include "platform/pulse_audio.h"
#include "settings/choice_lists.h"
#include "settings/ini_file.h"
#include "tests/modal_steps.h"
#include "tests/program_fixture.h"

namespace {

// Makes empty files (and folders) under the fixture's program folder.
void makeFiles(const ProgramFixture& fx, const QStringList& relativePaths) {
    for (const QString& relative : relativePaths) {
        const QString path = fx.dir.filePath(relative);
        if (relative.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
            continue;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile(path).open(QIODevice::WriteOnly);
    }
}

QStringList items(const QComboBox* list, int from) {
    QStringList texts;
    for (int i = from; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

QString storedSoundName(const ProgramFixture& fx) {
    return IniFile(fx.settingsPath()).readString(QStringLiteral("System"), QStringLiteral("SoundName"), {});
}

// A fixed-range capture as its hot key makes it.
void captureFixed(ProgramFixture& fx) {
    fx.program->reporter().run([&] { fx.program->pipeline().captureFixed(CaptureTrigger::FixedKey); });
}

// "今すぐ撮影" of the per-shot range, with the overlay cancelled by Escape. False when no
// overlay came up.
bool cancelledRegionCapture(ProgramFixture& fx) {
    fx.window().show();
    bool overlayShown = false;
    whenModalOpens<RangeOverlay>([&overlayShown](RangeOverlay& overlay) {
        overlayShown = true;
        QTest::keyClick(&overlay, Qt::Key_Escape);
    });
    fx.click("btn_Capture");
    return overlayShown;
}

}  // namespace

class CaptureSoundTest : public QObject {
    Q_OBJECT
  private slots:
    void toneIsASineThatFadesInAndOut() {
        const std::vector<qint16> pcm = sineTone(660, 200, 44100);
        QCOMPARE(pcm.size(), size_t(8820));
        // No click: it starts and ends at silence and rises over a few milliseconds.
        QCOMPARE(pcm.front(), qint16(0));
        QVERIFY(std::abs(pcm.back()) < 200);
        int peakOfFirstMs = 0, peak = 0, rising = 0;
        for (size_t i = 0; i < pcm.size(); ++i) {
            peak = std::max(peak, std::abs(int(pcm[i])));
            if (i < 44) peakOfFirstMs = std::max(peakOfFirstMs, std::abs(int(pcm[i])));
            if (i > 0 && pcm[i - 1] <= 0 && pcm[i] > 0) ++rising;
        }
        QVERIFY(peakOfFirstMs < 5000);
        QVERIFY(peak > 16000 && peak <= 16384);
        QVERIFY(rising >= 131 && rising <= 133);  // 660 Hz for 0.2 s
    }

    void withoutFoldersTheListHoldsTheBuiltInSoundsOnly() {
        ProgramFixture fx;
        fx.start();
        const auto* list = fx.control<QComboBox>("cmb_Sound");
        QCOMPARE(list->count(), 23);
        QCOMPARE(items(list, 0), builtInSoundNames());  // no MP3 entry after the 23 built-in ones
        QCOMPARE(list->itemText(18), QStringLiteral("高ミ"));
        QVERIFY(!fx.control<QCheckBox>("chk_Sound")->isChecked());
        QVERIFY(!list->isEnabled());
        QVERIFY(!fx.control<QPushButton>("btn_Play")->isEnabled());
    }

    void mp3FilesOfTheThreeFoldersAreListedInFolderOrder() {
        ProgramFixture fx;
        makeFiles(fx, {"mp3/1/b.mp3", "mp3/1/A.MP3", "mp3/1/.quiet.mp3", "mp3/1/notes.txt", "mp3/1/dir.mp3/",
                       "mp3/1/deeper/x.mp3", "mp3/2/same.mp3", "mp3/3/same.mp3", "mp3/3/a.mp3"});
        // A FIFO could hang the player; it is not a file to list.
        QCOMPARE(::mkfifo(QFile::encodeName(fx.dir.filePath("mp3/2/pipe.mp3")).constData(), 0600), 0);
        fx.start();
        const QStringList names = items(fx.control<QComboBox>("cmb_Sound"), 23);
        QCOMPARE(names.size(), 6);
        // Folder by folder; inside one, the user's collation decides.
        QCOMPARE(QSet<QString>(names.begin(), names.begin() + 3),
                 (QSet<QString>{".quiet.mp3", "A.MP3", "b.mp3"}));
        QCOMPARE(names.mid(3), (QStringList{"same.mp3", "a.mp3", "same.mp3"}));
        // Each MP3 entry stands for its file: picking it stores the full path, whose folder
        // gives three files in mp3/1, one in mp3/2 and two in mp3/3.
        fx.tick("chk_Sound", true);
        QStringList folders;
        for (int i = 0; i < names.size(); ++i) {
            fx.choose("cmb_Sound", 23 + i);
            const QString path = storedSoundName(fx);
            QCOMPARE(QFileInfo(path).fileName(), names.at(i));
            folders << QFileInfo(path).absolutePath();
            if (i == 3) QCOMPARE(path, fx.dir.filePath("mp3/2/same.mp3"));
        }
        const QString one = fx.dir.filePath("mp3/1"), two = fx.dir.filePath("mp3/2"),
                      three = fx.dir.filePath("mp3/3");
        QCOMPARE(folders, (QStringList{one, one, one, two, three, three}));
    }

    void storedSoundNameSelectsByFileNameAndTheLastMatchWins_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("selected");
        QTest::newRow("tone") << QByteArray("SoundName=高ミ") << 18;
        QTest::newRow("folder 2 path selects folder 3's twin")
            << QByteArray("SoundName=/elsewhere/mp3/2/same.mp3") << 24;
        QTest::newRow("case differs") << QByteArray("SoundName=SAME.mp3") << 0;
        QTest::newRow("unknown") << QByteArray("SoundName=nothing") << 0;
        QTest::newRow("empty") << QByteArray("SoundName=") << 0;
    }
    void storedSoundNameSelectsByFileNameAndTheLastMatchWins() {
        QFETCH(QByteArray, stored);
        QFETCH(int, selected);
        ProgramFixture fx;
        makeFiles(fx, {"mp3/2/same.mp3", "mp3/3/same.mp3"});
        fx.writeSettings(stored + "\r\n");
        fx.start();
        QCOMPARE(fx.control<QComboBox>("cmb_Sound")->currentIndex(), selected);
    }

    void switchEnablesTheChoiceKeepsItAndIsStored() {
        ProgramFixture fx;
        fx.writeSettings("SoundEnabled=1\r\nSoundName=中ラ\r\n");
        fx.start();
        auto* box = fx.control<QCheckBox>("chk_Sound");
        auto* list = fx.control<QComboBox>("cmb_Sound");
        auto* play = fx.control<QPushButton>("btn_Play");
        QVERIFY(list->isEnabled());
        QVERIFY(play->isEnabled());
        QVERIFY(fx.settingsText().contains("SoundEnabled=1\r\n"));  // stored once more at start-up
        box->click();
        QVERIFY(!list->isEnabled());
        QVERIFY(!play->isEnabled());
        QVERIFY(fx.settingsText().contains("SoundEnabled=0\r\n"));
        QTest::mouseClick(play, Qt::LeftButton);
        QVERIFY(fx.platform.audio->played.isEmpty());  // a disabled button plays nothing
        box->click();
        QCOMPARE(list->currentText(), QStringLiteral("中ラ"));
        QVERIFY(fx.settingsText().contains("SoundEnabled=1\r\n"));
    }

    void pickingStoresTheChoicePlaysNothingAndPlayPlaysIt_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("played");
        QTest::newRow("音1") << 0 << "音1"
                             << "event:bell";
        QTest::newRow("音2") << 1 << "音2"
                             << "event:dialog-error";
        QTest::newRow("低ド") << 2 << "低ド"
                              << "tone:131:200";
        QTest::newRow("高ミ is 660") << 18 << "高ミ"
                                     << "tone:660:200";
        QTest::newRow("高シ") << 22 << "高シ"
                              << "tone:988:200";
        QTest::newRow("mp3") << 23 << "mp3/2/t.mp3"
                             << "file:mp3/2/t.mp3";
    }
    void pickingStoresTheChoicePlaysNothingAndPlayPlaysIt() {
        QFETCH(int, index);
        QFETCH(QString, stored);
        QFETCH(QString, played);
        ProgramFixture fx;
        makeFiles(fx, {"mp3/2/t.mp3"});
        fx.writeSettings("SoundEnabled=1\r\n");
        fx.start();
        const QString prefix = fx.dir.path() + QLatin1Char('/');
        fx.choose("cmb_Sound", index);
        QVERIFY(fx.platform.audio->played.isEmpty());
        const QString expected = stored.startsWith("mp3/") ? prefix + stored : stored;
        QVERIFY(fx.settingsText().contains(("SoundName=" + expected + "\r\n").toUtf8()));
        QTest::mouseClick(fx.control<QPushButton>("btn_Play"), Qt::LeftButton);
        QCOMPARE(fx.platform.audio->played, QStringList{QString(played).replace("file:", "file:" + prefix)});
    }

    void onlyCapturesThatMadeAPictureSoundAndOnlyWithTheSwitchOn() {
        ProgramFixture fx;
        fx.writeFolderAndRange(0, 0, 30, 20, "SoundName=高ミ\r\n");
        fx.platform.clock->stepMs = 1000;  // every picture gets a name of its own
        fx.start();
        captureFixed(fx);
        QCOMPARE(fx.pictureFiles().size(), 1);
        QVERIFY(fx.platform.audio->played.isEmpty());  // switched off

        // Switching on later does not sound for the picture taken while it was off.
        fx.control<QCheckBox>("chk_Sound")->click();
        QVERIFY(fx.platform.audio->played.isEmpty());
        captureFixed(fx);
        QCOMPARE(fx.platform.audio->played, QStringList{"tone:660:200"});

        // A cancelled per-shot capture produced nothing, so nothing sounds, also not for the
        // picture before it.
        QVERIFY(cancelledRegionCapture(fx));
        QCOMPARE(fx.pictureFiles().size(), 2);
        QCOMPARE(fx.platform.audio->played, QStringList{"tone:660:200"});
        // Nor does a capture refused for its missing folder.
        QDir(fx.pics()).removeRecursively();
        captureFixed(fx);
        QCOMPARE(fx.platform.audio->played.size(), 1);
    }

    void aSoundThatFailsShowsOneErrorAndThePictureStaysSaved_data() {
        QTest::addColumn<QByteArray>("sound");
        QTest::addColumn<bool>("serverDown");
        QTest::newRow("no sound server, tone") << QByteArray("SoundName=高ミ") << true;
        QTest::newRow("no sound server, event") << QByteArray("SoundName=音2") << true;
        QTest::newRow("deleted mp3") << QByteArray("SoundName=gone.mp3") << false;
    }
    void aSoundThatFailsShowsOneErrorAndThePictureStaysSaved() {
        QFETCH(QByteArray, sound);
        QFETCH(bool, serverDown);
        ProgramFixture fx;
        makeFiles(fx, {"mp3/1/gone.mp3"});
        fx.writeFolderAndRange(0, 0, 30, 20, "SoundEnabled=1\r\n" + sound + "\r\n");
        fx.platform.clock->stepMs = 1000;
        fx.start();
        QFile::remove(fx.dir.filePath("mp3/1/gone.mp3"));
        if (serverDown) fx.platform.audio->serverError = QStringLiteral("Connection refused");
        captureFixed(fx);
        QCOMPARE(fx.pictureFiles().size(), 1);
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        QVERIFY(fx.platform.audio->played.isEmpty());
        // The failed sound is not owed: a capture that saves nothing stays silent once the
        // sound works again.
        fx.platform.audio->serverError.reset();
        QFile(fx.dir.filePath("mp3/1/gone.mp3")).open(QIODevice::WriteOnly);
        QVERIFY(cancelledRegionCapture(fx));
        QVERIFY(fx.platform.audio->played.isEmpty());
        // The next capture tries again.
        captureFixed(fx);
        QCOMPARE(fx.platform.audio->played.size(), 1);
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
    }
};

QTEST_MAIN(CaptureSoundTest)
#include "test_capture_sound.moc"
