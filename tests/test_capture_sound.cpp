// The capture sound on fakes: the sound list with the MP3 folders, the switch, the choice and
// what each capture or "再生" plays.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "capture/desktop_image_form.h"
#include "platform/pulse_audio.h"
#include "tests/form_fixture.h"

namespace {

// Makes empty files (and folders) under the fixture's program folder.
void makeFiles(const FormFixture& fx, const QStringList& relativePaths) {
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

// Picks an entry as the user does: select it and let the list report the choice.
void pick(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    emit list->activated(index);
}

void cancelOverlaySoon() {
    QTimer::singleShot(50, [] {
        if (auto* overlay = qobject_cast<TForm2*>(QApplication::activeModalWidget()))
            QTest::keyClick(overlay, Qt::Key_Escape);
    });
}

}  // namespace

class CaptureSound : public QObject {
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
        FormFixture fx;
        TForm1& f = fx.start();
        QCOMPARE(f.cmb_Sound->count(), 23);
        QCOMPARE(f.iRndSnd_0, 23);
        QCOMPARE(f.slMP3.size(), 0);
        QCOMPARE(f.iRndSnd_1 + f.iRndSnd_2 + f.iRndSnd_3, 0);
        QCOMPARE(f.cmb_Sound->itemText(18), QStringLiteral("高ミ"));
        QVERIFY(!f.chk_Sound->isChecked());
        QVERIFY(!f.cmb_Sound->isEnabled());
        QVERIFY(!f.btn_Play->isEnabled());
    }

    void mp3FilesOfTheThreeFoldersAreListedInFolderOrder() {
        FormFixture fx;
        makeFiles(fx, {"mp3/1/b.mp3", "mp3/1/A.MP3", "mp3/1/.quiet.mp3", "mp3/1/notes.txt", "mp3/1/dir.mp3/",
                       "mp3/1/deeper/x.mp3", "mp3/2/same.mp3", "mp3/3/same.mp3", "mp3/3/a.mp3"});
        // A FIFO could hang the player; it is not a file to list.
        QCOMPARE(::mkfifo(QFile::encodeName(fx.dir.filePath("mp3/2/pipe.mp3")).constData(), 0600), 0);
        TForm1& f = fx.start();
        QCOMPARE(f.iRndSnd_1, 3);
        QCOMPARE(f.iRndSnd_2, 1);
        QCOMPARE(f.iRndSnd_3, 2);
        const QStringList names = items(f.cmb_Sound, 23);
        QCOMPARE(names.size(), 6);
        // Folder by folder; inside one, the user's collation decides.
        QCOMPARE(QSet<QString>(names.begin(), names.begin() + 3),
                 (QSet<QString>{".quiet.mp3", "A.MP3", "b.mp3"}));
        QCOMPARE(names.mid(3), (QStringList{"same.mp3", "a.mp3", "same.mp3"}));
        QCOMPARE(f.slMP3.at(3), fx.dir.filePath("mp3/2/same.mp3"));
        for (int i = 0; i < names.size(); ++i) QCOMPARE(QFileInfo(f.slMP3.at(i)).fileName(), names.at(i));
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
        FormFixture fx;
        makeFiles(fx, {"mp3/2/same.mp3", "mp3/3/same.mp3"});
        fx.writeSettings(stored + "\r\n");
        TForm1& f = fx.start();
        QCOMPARE(f.cmb_Sound->currentIndex(), selected);
    }

    void switchEnablesTheChoiceKeepsItAndIsStored() {
        FormFixture fx;
        fx.writeSettings("SoundEnabled=1\r\nSoundName=中ラ\r\n");
        TForm1& f = fx.start();
        QVERIFY(f.cmb_Sound->isEnabled());
        QVERIFY(f.btn_Play->isEnabled());
        QVERIFY(fx.settingsText().contains("SoundEnabled=1\r\n"));  // the tick's handler ran at start-up
        f.chk_Sound->click();
        QVERIFY(!f.cmb_Sound->isEnabled());
        QVERIFY(!f.btn_Play->isEnabled());
        QVERIFY(fx.settingsText().contains("SoundEnabled=0\r\n"));
        QTest::mouseClick(f.btn_Play, Qt::LeftButton);
        QVERIFY(fx.platform.audio->played.isEmpty());  // a disabled button plays nothing
        f.chk_Sound->click();
        QCOMPARE(f.cmb_Sound->currentText(), QStringLiteral("中ラ"));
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
        FormFixture fx;
        makeFiles(fx, {"mp3/2/t.mp3"});
        fx.writeSettings("SoundEnabled=1\r\n");
        TForm1& f = fx.start();
        const QString prefix = fx.dir.path() + QLatin1Char('/');
        pick(f.cmb_Sound, index);
        QVERIFY(fx.platform.audio->played.isEmpty());
        const QString expected = stored.startsWith("mp3/") ? prefix + stored : stored;
        QVERIFY(fx.settingsText().contains(("SoundName=" + expected + "\r\n").toUtf8()));
        QTest::mouseClick(f.btn_Play, Qt::LeftButton);
        QCOMPARE(fx.platform.audio->played, QStringList{QString(played).replace("file:", "file:" + prefix)});
    }

    void onlyCapturesThatMadeAPictureSoundAndOnlyWithTheSwitchOn() {
        FormFixture fx;
        fx.writeFolderAndRange(0, 0, 30, 20, "SoundName=高ミ\r\n");
        fx.platform.clock->stepMs = 1000;  // every picture gets a name of its own
        TForm1& f = fx.start();
        f.runHandler([&] { f.CapSave(); });
        QCOMPARE(fx.pictureFiles().size(), 1);
        QVERIFY(fx.platform.audio->played.isEmpty());  // switched off
        QVERIFY(!f.blPlaySound);

        f.chk_Sound->click();
        f.runHandler([&] { f.CapSave(); });
        QCOMPARE(fx.platform.audio->played, QStringList{"tone:660:200"});

        // A cancelled per-shot capture produced nothing, so nothing sounds.
        f.show();
        cancelOverlaySoon();
        f.btn_CaptureClick();
        QCOMPARE(fx.platform.audio->played, QStringList{"tone:660:200"});
        QVERIFY(!f.blPlaySound);
        // Nor does a capture refused for its missing folder.
        QDir(fx.pics()).removeRecursively();
        f.runHandler([&] { f.CapSave(); });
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
        FormFixture fx;
        makeFiles(fx, {"mp3/1/gone.mp3"});
        fx.writeFolderAndRange(0, 0, 30, 20, "SoundEnabled=1\r\n" + sound + "\r\n");
        fx.platform.clock->stepMs = 1000;
        TForm1& f = fx.start();
        QFile::remove(fx.dir.filePath("mp3/1/gone.mp3"));
        if (serverDown) fx.platform.audio->serverError = QStringLiteral("Connection refused");
        f.runHandler([&] { f.CapSave(); });
        QCOMPARE(fx.pictureFiles().size(), 1);
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        QVERIFY(fx.platform.audio->played.isEmpty());
        QVERIFY(!f.blPlaySound);
        // The next capture tries again.
        fx.platform.audio->serverError.reset();
        QFile(fx.dir.filePath("mp3/1/gone.mp3")).open(QIODevice::WriteOnly);
        f.runHandler([&] { f.CapSave(); });
        QCOMPARE(fx.platform.audio->played.size(), 1);
    }
};

QTEST_MAIN(CaptureSound)
#include "test_capture_sound.moc"
