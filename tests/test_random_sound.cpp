// The random capture sound: the pure draw and candidate rules, then the dialog and the draws of
// the main window on fakes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "sound/random_draw.h"
#include "sound/unit4.h"
#include "tests/form_fixture.h"
#include "tests/modal_steps.h"

namespace {

const QString kNoMp3 = QStringLiteral(
    "選択されたフォルダにMP3が含まれていないため、\n\rランダム撮影音設定をオフに切り替えました");

// Three files in folder 1, two in folder 2, one in folder 3.
void makeMp3Folders(const FormFixture& fx) {
    for (const char* relative :
         {"mp3/1/a.mp3", "mp3/1/b.mp3", "mp3/1/c.mp3", "mp3/2/d.mp3", "mp3/2/e.mp3", "mp3/3/f.mp3"}) {
        const QString path = fx.dir.filePath(QString::fromLatin1(relative));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile(path).open(QIODevice::WriteOnly);
    }
}

// Runs steps on the random-sound dialog once it is up, then closes it by its button.
void whenDialogOpens(std::function<void(TForm4&)> steps) {
    whenModalOpens<TForm4>([steps](TForm4& dialog) {
        steps(dialog);
        dialog.btnClose->click();
    });
}

void rightClick(QWidget* w) { QTest::mouseClick(w, Qt::RightButton, {}, w->rect().center()); }

}  // namespace

class RandomSound : public QObject {
    Q_OBJECT
  private slots:
    void drawFollowsTheGenerator_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<quint32>("nextSeed");
        QTest::addColumn<int>("drawn");
        QTest::newRow("0xDEADBEEF of 7") << quint32(0xDEADBEEF) << 7 << quint32(1599076012) << 2;
        QTest::newRow("123456789 of 2") << quint32(123456789) << 2 << quint32(2335298922u) << 1;
        QTest::newRow("wraps, of 1000") << quint32(0xFFFFFFFF) << 1000 << quint32(4160191484u) << 968;
        QTest::newRow("one candidate") << quint32(42) << 1 << quint32(42u * 134775813u + 1u) << 0;
    }
    void drawFollowsTheGenerator() {
        QFETCH(quint32, seed);
        QFETCH(int, count);
        QFETCH(quint32, nextSeed);
        QFETCH(int, drawn);
        std::uint32_t s = seed;
        QCOMPARE(drawRandom(s, count), drawn);
        QCOMPARE(quint32(s), nextSeed);
    }

    void candidatesCountEveryFolderBeforeThem_data() {
        QTest::addColumn<QList<bool>>("ticked");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("folder 2 only") << QList<bool>{false, true, false} << QList<int>{26, 27};
        QTest::newRow("folder 3 only") << QList<bool>{false, false, true} << QList<int>{28};
        QTest::newRow("all") << QList<bool>{true, true, true} << QList<int>{23, 24, 25, 26, 27, 28};
        QTest::newRow("none") << QList<bool>{false, false, false} << QList<int>{};
    }
    void candidatesCountEveryFolderBeforeThem() {
        QFETCH(QList<bool>, ticked);
        QFETCH(QList<int>, expected);
        QCOMPARE(randomCandidates(23, {3, 2, 1}, {ticked[0], ticked[1], ticked[2]}), expected);
    }

    void startUpBuildsTheTableOrSwitchesRandomModeOff_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("stillOn");
        QTest::addColumn<QList<int>>("table");
        QTest::newRow("folder 2") << QByteArray("chF2RND=1\r\nchF2RND2=1\r\n") << true << QList<int>{26, 27};
        QTest::newRow("no folder ticked") << QByteArray("chF2RND=1\r\n") << false << QList<int>{};
        QTest::newRow("folders ticked, mode off") << QByteArray("chF2RND1=1\r\n") << false << QList<int>{};
    }
    void startUpBuildsTheTableOrSwitchesRandomModeOff() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, stillOn);
        QFETCH(QList<int>, table);
        FormFixture fx;
        makeMp3Folders(fx);
        fx.writeSettings(stored);
        TForm1& f = fx.start();
        QCOMPARE(f.chF2RND, stillOn);
        QCOMPARE(f.aryData, table);
        QCOMPARE(f.iMp3Cnt, int(table.size()));
        const bool refused = stored.startsWith("chF2RND=1") && !stillOn;
        QCOMPARE(fx.platform.dialogs->messages, refused ? QStringList{kNoMp3} : QStringList{});
        if (refused) QVERIFY(fx.settingsText().contains("chF2RND=0\r\n"));
        QCOMPARE(f.Form4->chkRND->isChecked(), stillOn);  // the dialog is made after the table
        QCOMPARE(f.Form4->GroupBox1->isEnabled(), stillOn);
    }

    void randomCaptureDrawsFromTheTickedFolderAndStoresTheDraw() {
        FormFixture fx;
        makeMp3Folders(fx);
        fx.writeFolderAndRange(0, 0, 10, 10, "SoundEnabled=1\r\nchF2RND=1\r\nchF2RND2=1\r\n");
        fx.platform.clock->stepMs = 1000;
        TForm1& f = fx.start();
        QSet<QString> heard;
        for (int i = 0; i < 12; ++i) {
            f.runHandler([&] { f.CapSave(); });
            QCOMPARE(fx.platform.audio->played.size(), i + 1);
            const QString file = fx.platform.audio->played.last().mid(5);
            heard << QFileInfo(file).fileName();
            QVERIFY(f.cmb_Sound->currentIndex() == 26 || f.cmb_Sound->currentIndex() == 27);
            QCOMPARE(f.cmb_Sound->currentText(), QFileInfo(file).fileName());
            QVERIFY(fx.settingsText().contains(("SoundName=" + file + "\r\n").toUtf8()));
        }
        QVERIFY(heard.size() <= 2 && (heard - QSet<QString>{"d.mp3", "e.mp3"}).isEmpty());
        // "再生" draws too.
        QTest::mouseClick(f.btn_Play, Qt::LeftButton);
        QCOMPARE(fx.platform.audio->played.size(), 13);
        QVERIFY(fx.platform.audio->played.last().contains(QStringLiteral("/mp3/2/")));
    }

    void dialogSwitchesRandomModeStoresItAndKeepsTheWindowOnTop() {
        FormFixture fx;
        makeMp3Folders(fx);
        fx.writeSettings("SoundEnabled=1\r\nSoundName=高ミ\r\n");
        TForm1& f = fx.start();
        f.show();
        QVERIFY(!(f.windowFlags() & Qt::WindowStaysOnTopHint));
        QTest::mouseClick(f.btn_Play, Qt::RightButton, {}, f.btn_Play->rect().center());
        QVERIFY(fx.platform.audio->played.isEmpty());  // a right click plays nothing

        bool groupFollowed = false;
        whenDialogOpens([&](TForm4& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("ランダム撮影音"));
            QVERIFY(!d.GroupBox1->isEnabled());
            d.chkRND->click();
            groupFollowed = d.GroupBox1->isEnabled() && d.chkRND3->isEnabled() && f.chF2RND;
            d.chkRND3->click();
        });
        rightClick(f.btn_Play);
        QTRY_VERIFY(fx.settingsText().contains("chF2RND3=1\r\n"));
        QVERIFY(groupFollowed);
        QVERIFY(fx.settingsText().contains("chF2RND=1\r\nchF2RND1=0\r\nchF2RND2=0\r\n"));
        QVERIFY(f.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(f.aryData, QList<int>{28});
        QVERIFY(fx.platform.dialogs->messages.isEmpty());

        // Switched on with no folder: the notice, and the switch is off when the dialog opens again.
        whenDialogOpens([](TForm4& d) { d.chkRND3->click(); });
        rightClick(f.btn_Play);
        QTRY_COMPARE(fx.platform.dialogs->messages, QStringList{kNoMp3});
        QVERIFY(!f.chF2RND);
        QVERIFY(fx.settingsText().contains("chF2RND=0\r\n"));
        QVERIFY(!f.Form4->chkRND->isChecked());
        QVERIFY(!f.Form4->GroupBox1->isEnabled());
        QVERIFY(!f.Form4->chkRND3->isChecked());
        QVERIFY(f.windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void aCaptureWhileTheDialogSwitchedRandomOnPlaysTheSelectedSound() {
        FormFixture fx;
        makeMp3Folders(fx);
        fx.writeFolderAndRange(0, 0, 10, 10, "SoundEnabled=1\r\nSoundName=高ミ\r\n");
        TForm1& f = fx.start();
        f.show();
        whenDialogOpens([&](TForm4& d) {
            d.chkRND->click();  // on, but no table yet
            f.runHandler([&] { f.CapSave(); });
        });
        rightClick(f.btn_Play);
        QTRY_COMPARE(fx.platform.audio->played, QStringList{"tone:660:200"});
        QCOMPARE(f.cmb_Sound->currentIndex(), 18);
    }
};

QTEST_MAIN(RandomSound)
#include "test_random_sound.moc"
