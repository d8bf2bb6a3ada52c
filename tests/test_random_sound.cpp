// The random capture sound: the pure draw and candidate rules, then the dialog and the draws of
// the main window on fakes.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

#include "sound/random_draw.h"
#include "sound/random_sound_dialog.h"
#include "tests/modal_steps.h"
#include "tests/program_fixture.h"

namespace {

// The tests compare this text whole with what the fake dialogs recorded, so the wording and the
// \n\r order both count.
const QString kNoMp3 = QStringLiteral(
    "選択されたフォルダにMP3が含まれていないため、\n\rランダム撮影音設定をオフに切り替えました");

// Three files in folder 1, two in folder 2, one in folder 3.
void makeMp3Folders(const ProgramFixture& fx) {
    // Entries from 23 on are these files in folder order: a, b, c are 23 to 25, d, e are 26 and
    // 27, f is 28. Each file name is used once, so a bare name also tells its folder. The tests
    // call this before start, since start-up already needs the files for its table.
    for (const char* relative :
         {"mp3/1/a.mp3", "mp3/1/b.mp3", "mp3/1/c.mp3", "mp3/2/d.mp3", "mp3/2/e.mp3", "mp3/3/f.mp3"}) {
        const QString path = fx.dir.filePath(QString::fromLatin1(relative));
        // Opening a file for writing does not create its folders, so they are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Opening for writing is enough to create an empty file; the temporary QFile closes it at
        // the end of the statement. The sound is faked, so no real MP3 data is needed.
        QFile(path).open(QIODevice::WriteOnly);
    }
}

// Finds a control at any depth below parent by object name and class. A wrong name or a wrong
// class ends the test run with a message, so callers use the result without a null check.
template <class W>
W* child(QWidget& parent, const char* objectName) {
    W* found = parent.findChild<W*>(QString::fromLatin1(objectName));
    if (!found) qFatal("no control %s", objectName);
    return found;
}

// The random-sound dialog's controls, found as a user sees them.
struct DialogControls {
    // The pointers belong to the dialog and are good only while it lives, so the tests build this
    // struct anew inside the steps of each opening.
    QCheckBox* randomSwitch;
    QGroupBox* folders;
    QCheckBox* folder3;
    explicit DialogControls(RandomSoundDialog& d)
        : randomSwitch(child<QCheckBox>(d, "chkRND")),
          folders(child<QGroupBox>(d, "GroupBox1")),
          folder3(child<QCheckBox>(d, "chkRND3")) {}
};

// Runs steps on the random-sound dialog once it is up, then closes it by its button; done
// turns true once the steps ran.
void whenDialogOpens(std::function<void(RandomSoundDialog&)> steps, bool& done) {
    // Reset here so that one flag can serve several openings in the same test.
    done = false;
    // This function returns before the dialog is up, so steps is copied into the callback. done is
    // held by reference and must still exist when the dialog opens.
    whenModalOpens<RandomSoundDialog>([steps, &done](RandomSoundDialog& dialog) {
        steps(dialog);
        child<QPushButton>(dialog, "btnClose")->click();
        done = true;
    });
}

void rightClick(QWidget* w) { QTest::mouseClick(w, Qt::RightButton, {}, w->rect().center()); }

// A fixed-range capture as its hot key makes it.
void captureFixed(ProgramFixture& fx) {
    fx.program->reporter().run([&] { fx.program->pipeline().captureFixed(CaptureTrigger::FixedKey); });
}

// Plays the sound with "再生" several times; returns the list entries it played.
QSet<int> entriesPlayed(ProgramFixture& fx, int times) {
    // A set drops order and repeats: twelve plays of two files give at most two entries. Failures
    // come back as -1 (a click did not play exactly one sound) or -2 (the list shows another
    // file), which are no list indexes and so fail the callers' comparisons.
    QSet<int> entries;
    auto* play = fx.control<QPushButton>("btn_Play");
    const auto* list = fx.control<QComboBox>("cmb_Sound");
    for (int i = 0; i < times; ++i) {
        const qsizetype before = fx.platform.audio->played.size();
        QTest::mouseClick(play, Qt::LeftButton);
        if (fx.platform.audio->played.size() != before + 1) return {-1};
        // A file is recorded as "file:" and its path, so mid(5) leaves the path. Tones such as
        // "tone:660:200" skip the name check.
        const QString played = fx.platform.audio->played.last();
        // The list shows what played.
        if (played.startsWith(QStringLiteral("file:")) &&
            QFileInfo(played.mid(5)).fileName() != list->currentText())
            return {-2};
        entries << list->currentIndex();
    }
    return entries;
}

}  // namespace

// Each slot sets up its own fixture, so no settings, sounds or messages carry over from one test
// or row to the next.
class RandomSound : public QObject {
    Q_OBJECT
  private slots:
    void drawFollowsTheGenerator_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<quint32>("nextSeed");
        QTest::addColumn<int>("drawn");
        // The rows fit next = seed * 134775813 + 1 modulo 2^32 and drawn = next * count / 2^32,
        // rounded down. For the wrapping row, next is 4160191484, and 4160191484 * 1000 /
        // 4294967296 is 968.6, so 968 is drawn.
        QTest::newRow("0xDEADBEEF of 7") << quint32(0xDEADBEEF) << 7 << quint32(1599076012) << 2;
        QTest::newRow("123456789 of 2") << quint32(123456789) << 2 << quint32(2335298922u) << 1;
        QTest::newRow("wraps, of 1000") << quint32(0xFFFFFFFF) << 1000 << quint32(4160191484u) << 968;
        // With one candidate the draw can only be 0, yet the seed still moves on.
        QTest::newRow("one candidate") << quint32(42) << 1 << quint32(42u * 134775813u + 1u) << 0;
    }
    void drawFollowsTheGenerator() {
        QFETCH(quint32, seed);
        QFETCH(int, count);
        QFETCH(quint32, nextSeed);
        QFETCH(int, drawn);
        // drawRandom advances the seed in place, so the draw is checked first and the changed seed
        // after it.
        std::uint32_t s = seed;
        QCOMPARE(drawRandom(s, count), drawn);
        QCOMPARE(quint32(s), nextSeed);
    }

    void candidatesCountEveryFolderBeforeThem_data() {
        QTest::addColumn<QList<bool>>("ticked");
        QTest::addColumn<QList<int>>("expected");
        // Folder 1 is not ticked but its three files still take up places: 23 + 3 = 26 is the
        // first entry of folder 2, and 26 + 2 = 28 that of folder 3.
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

    // The table shows in what "再生" draws: only its entries, and without a table the chosen
    // sound (the first entry) plays.
    void startUpBuildsTheTableOrSwitchesRandomModeOff_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("stillOn");
        QTest::addColumn<QList<int>>("table");
        QTest::newRow("folder 2") << QByteArray("chF2RND=1\r\nchF2RND2=1\r\n") << true << QList<int>{26, 27};
        QTest::newRow("folder 3") << QByteArray("chF2RND=1\r\nchF2RND3=1\r\n") << true << QList<int>{28};
        QTest::newRow("no folder ticked") << QByteArray("chF2RND=1\r\n") << false << QList<int>{};
        QTest::newRow("folders ticked, mode off") << QByteArray("chF2RND1=1\r\n") << false << QList<int>{};
    }
    void startUpBuildsTheTableOrSwitchesRandomModeOff() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, stillOn);
        QFETCH(QList<int>, table);
        ProgramFixture fx;
        makeMp3Folders(fx);
        fx.writeSettings(stored);
        fx.start();
        QCOMPARE(fx.program->sound().randomChoice().on, stillOn);
        // The key is matched with its equals sign, so "chF2RND1=1" does not count as random mode
        // being on. That row expects the mode off without a notice.
        const bool refused = stored.startsWith("chF2RND=1") && !stillOn;
        QCOMPARE(fx.platform.dialogs->messages, refused ? QStringList{kNoMp3} : QStringList{});
        if (refused) QVERIFY(fx.settingsText().contains("chF2RND=0\r\n"));

        // "再生" is disabled while the capture sound is off, and the stored settings do not turn it
        // on.
        fx.tick("chk_Sound", true);
        const QSet<int> played = entriesPlayed(fx, 12);
        if (table.isEmpty()) {
            // No SoundName is stored, so the first entry is the chosen one.
            QCOMPARE(played, QSet<int>{0});
        } else {
            // Only entries outside the table fail; twelve draws need not hit every file in it. The
            // emptiness check comes first because the message below reads the first element.
            QVERIFY(!played.isEmpty());
            QVERIFY2((played - QSet<int>(table.begin(), table.end())).isEmpty(),
                     qPrintable(QString::number(*played.begin())));
        }

        // The dialog opens on the switch as start-up left it.
        fx.window().show();
        // These start as the opposite of what is expected, so the comparisons pass only if the
        // steps really read the dialog.
        bool switchShown = !stillOn, groupEnabled = !stillOn, done = false;
        whenDialogOpens(
            [&](RandomSoundDialog& d) {
                const DialogControls c(d);
                switchShown = c.randomSwitch->isChecked();
                groupEnabled = c.folders->isEnabled();
            },
            done);
        rightClick(fx.control<QPushButton>("btn_Play"));
        QTRY_VERIFY(done);
        QCOMPARE(switchShown, stillOn);
        QCOMPARE(groupEnabled, stillOn);
        // Opening and closing the dialog must not bring up a second notice.
        QCOMPARE(fx.platform.dialogs->messages.size(), refused ? 1 : 0);
    }

    void randomCaptureDrawsFromTheTickedFolderAndStoresTheDraw() {
        ProgramFixture fx;
        makeMp3Folders(fx);
        fx.writeFolderAndRange(0, 0, 10, 10, "SoundEnabled=1\r\nchF2RND=1\r\nchF2RND2=1\r\n");
        fx.platform.clock->stepMs = 1000;
        fx.start();
        const auto* list = fx.control<QComboBox>("cmb_Sound");
        QSet<QString> heard;
        for (int i = 0; i < 12; ++i) {
            captureFixed(fx);
            QCOMPARE(fx.platform.audio->played.size(), i + 1);
            const QString file = fx.platform.audio->played.last().mid(5);
            heard << QFileInfo(file).fileName();
            QVERIFY(list->currentIndex() == 26 || list->currentIndex() == 27);
            QCOMPARE(list->currentText(), QFileInfo(file).fileName());
            // A drawn file is stored with its full path, without the "file:" mark, after each
            // capture.
            QVERIFY(fx.settingsText().contains(("SoundName=" + file + "\r\n").toUtf8()));
        }
        // Both files need not be heard, since chance may favour one; a file from another folder
        // fails.
        QVERIFY(heard.size() <= 2 && (heard - QSet<QString>{"d.mp3", "e.mp3"}).isEmpty());
        // "再生" draws too.
        QTest::mouseClick(fx.control<QPushButton>("btn_Play"), Qt::LeftButton);
        QCOMPARE(fx.platform.audio->played.size(), 13);
        QVERIFY(fx.platform.audio->played.last().contains(QStringLiteral("/mp3/2/")));
    }

    // "再生" is greyed while the capture sound is off: a right click on it opens nothing.
    void aRightClickOnTheGreyedButtonOpensNothing() {
        ProgramFixture fx;
        makeMp3Folders(fx);
        fx.writeSettings("SoundEnabled=0\r\n");
        fx.start();
        MainWindow& window = fx.window();
        window.show();
        auto* play = fx.control<QPushButton>("btn_Play");
        QVERIFY(!play->isEnabled());
        const QByteArray before = fx.settingsText();
        bool opened = false;
        QObject watch;
        whenModalOpens<RandomSoundDialog>(
            [&opened](RandomSoundDialog& d) {
                // Should the dialog open after all, it is closed again so that its modal loop
                // cannot hang the test.
                opened = true;
                d.close();
            },
            &watch);
        rightClick(play);
        // That nothing opens cannot be waited for as a condition, so the test gives a dialog a
        // fixed time to appear.
        QTest::qWait(100);
        QVERIFY(!opened);
        QCOMPARE(fx.settingsText(), before);
        QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnTopHint));
    }

    void dialogSwitchesRandomModeStoresItAndKeepsTheWindowOnTop() {
        ProgramFixture fx;
        makeMp3Folders(fx);
        fx.writeSettings("SoundEnabled=1\r\nSoundName=高ミ\r\n");
        fx.start();
        MainWindow& window = fx.window();
        auto* play = fx.control<QPushButton>("btn_Play");
        window.show();
        // The window starts without the flag; the checks further down find it set once the dialog
        // has been used.
        QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnTopHint));
        bool done = false;
        QString title;
        whenDialogOpens([&](RandomSoundDialog& d) { title = d.windowTitle(); }, done);
        QTest::mouseClick(play, Qt::RightButton, {}, play->rect().center());
        QVERIFY(fx.platform.audio->played.isEmpty());  // a right click plays nothing
        QTRY_VERIFY(done);
        QCOMPARE(title, QStringLiteral("ランダム撮影音"));
        QVERIFY(fx.platform.audio->played.isEmpty());

        bool groupFollowed = false;
        bool groupDisabledFirst = false;
        whenDialogOpens(
            [&](RandomSoundDialog& d) {
                const DialogControls c(d);
                // Read before the click, because the click enables the group.
                groupDisabledFirst = !c.folders->isEnabled();
                c.randomSwitch->click();
                // The group follows the switch at once, and so does the program.
                groupFollowed =
                    c.folders->isEnabled() && c.folder3->isEnabled() && fx.program->sound().randomChoice().on;
                // Comes after the switch: a click on a disabled check box does nothing, and the
                // box is disabled along with its group.
                c.folder3->click();
            },
            done);
        rightClick(play);
        QTRY_VERIFY(done);
        QTRY_VERIFY(fx.settingsText().contains("chF2RND3=1\r\n"));
        QVERIFY(groupDisabledFirst);
        QVERIFY(groupFollowed);
        // The folders left unticked are stored too, as 0, right after the switch.
        QVERIFY(fx.settingsText().contains("chF2RND=1\r\nchF2RND1=0\r\nchF2RND2=0\r\n"));
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        // The table holds folder 3's one file: "再生" plays it.
        QCOMPARE(entriesPlayed(fx, 3), QSet<int>{28});
        QCOMPARE(fx.platform.audio->played.last(), "file:" + fx.dir.filePath("mp3/3/f.mp3"));

        // Switched on with no folder: the notice, and the switch is off when the dialog opens again.
        whenDialogOpens([](RandomSoundDialog& d) { DialogControls(d).folder3->click(); }, done);
        // Folder 3 was the only ticked folder, so the click that unticks it leaves random mode on
        // with nothing to draw from.
        rightClick(play);
        QTRY_VERIFY(done);
        QTRY_COMPARE(fx.platform.dialogs->messages, QStringList{kNoMp3});
        QVERIFY(!fx.program->sound().randomChoice().on);
        QVERIFY(fx.settingsText().contains("chF2RND=0\r\n"));
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        // All start as true, so the checks for false below cannot pass unless the steps ran.
        bool switchOn = true, groupEnabled = true, folder3Ticked = true;
        whenDialogOpens(
            [&](RandomSoundDialog& d) {
                const DialogControls c(d);
                switchOn = c.randomSwitch->isChecked();
                groupEnabled = c.folders->isEnabled();
                folder3Ticked = c.folder3->isChecked();
            },
            done);
        rightClick(play);
        QTRY_VERIFY(done);
        QVERIFY(!switchOn);
        QVERIFY(!groupEnabled);
        QVERIFY(!folder3Ticked);
        QCOMPARE(fx.platform.dialogs->messages, QStringList{kNoMp3});
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void aCaptureWhileTheDialogSwitchedRandomOnPlaysTheSelectedSound() {
        ProgramFixture fx;
        makeMp3Folders(fx);
        // The stored sound is entry 18, not the first, which tells the selected sound apart from a
        // fall-back to entry 0.
        fx.writeFolderAndRange(0, 0, 10, 10, "SoundEnabled=1\r\nSoundName=高ミ\r\n");
        fx.start();
        fx.window().show();
        bool done = false;
        whenDialogOpens(
            [&](RandomSoundDialog& d) {
                DialogControls(d).randomSwitch->click();  // on, but no table yet
                // Captured while the dialog is still open, before its closing can build a table.
                captureFixed(fx);
            },
            done);
        rightClick(fx.control<QPushButton>("btn_Play"));
        QTRY_VERIFY(done);
        QTRY_COMPARE(fx.platform.audio->played, QStringList{"tone:660:200"});
        // The selection stays where it was, unlike after a random draw, which moves it to the
        // drawn file.
        QCOMPARE(fx.control<QComboBox>("cmb_Sound")->currentIndex(), 18);
    }
};

// Supplies main, which runs the private slots in order; a slot ending in _data gives the rows for
// the slot named without that ending.
QTEST_MAIN(RandomSound)
#include "test_random_sound.moc"
