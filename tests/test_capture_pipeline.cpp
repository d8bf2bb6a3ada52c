// The capture pipeline on fakes, without the main window where it is not needed: what is grabbed,
// cut and saved under which label, what is said when a capture cannot run, and grabs that answer
// later, fail, or come while the range overlay is open.
#include <QApplication>
#include <QListWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "app/main_window.h"
#include "capture/capture_pipeline.h"
#include "capture/capture_trigger.h"
#include "capture/range_overlay.h"
#include "common/error_reporter.h"
#include "pictures/picture_folder.h"
#include "pictures/size_cap.h"
#include "settings/settings.h"
#include "sound/capture_sound.h"
#include "tests/capture_labels.h"
#include "tests/fakes/fake_services.h"
#include "tests/modal_steps.h"
#include "tests/program_fixture.h"

namespace {

// The messages are compared as whole strings, so the order \n\r is part of what is expected. This
// text names the folder settings button, while kNoFolderButton names the button that
// folderReadyForButton() points to.
const QString kNoFolder = QStringLiteral(
    "スクリーンショット保存フォルダが未指定または存在しません。\n\r[保存フォルダ設定]"
    "ボタンで指定してください。");
const QString kNoFolderButton = QStringLiteral(
    "スクリーンショット保存フォルダが未指定または存在しません。\n\r[指定]ボタンで指定してください。");
// The root folder exists, so the text about an unset or absent folder would be wrong for it. It
// gets this one from the fixed capture and from the per-shot button's check alike.
const QString kRootFolder = QStringLiteral(
    "ルートフォルダ（/）は保存フォルダにできません。\n"
    "[保存フォルダ設定]ボタンで別のフォルダを指定してください。");
const QString kNoRange = QStringLiteral("撮影範囲が未指定です。\n\r[スクショ範囲指定]を行ってください。");
// The fake screen is told to fail with this text, and the error box must show it unchanged.
const QString kGrabRefused = QStringLiteral("デスクトップの画像を取得できません: 拒否されました");
// The fake clock's reading: captures that do not wait save under this time stamp.
const QString kStamp = QStringLiteral("2024-03-05_14-07-09_042_");
// What the fake audio records for one capture sound in these tests, so the length of its list
// counts the sounds.
const QString kBell = QStringLiteral("event:bell");

// The pipeline and the parts it works with, over fakes; the capture sound is on.
struct Parts {
    // The order of the members matters. They are built from top to bottom and destroyed in
    // reverse, and the later ones are given references to the earlier ones: the pipeline comes
    // last and goes first, while the folder and the fakes outlive everything that uses them.
    QTemporaryDir dir;
    FakePlatform platform;
    Settings settings{dir.filePath(QStringLiteral("kasumiro_ユーザー設定.ini"))};
    ErrorReporter reporter{*platform.dialogs};
    PictureFolder folder{settings, *platform.trash, *platform.dialogs};
    SizeCap sizeCap{settings, *platform.dialogs};
    CaptureSound sound{*platform.audio, *platform.dialogs, settings, QStringList{dir.path()}};
    CapturePipeline pipeline{{*platform.screen, *platform.clipboard, *platform.clock, *platform.dialogs},
                             settings,
                             folder,
                             sizeCap,
                             sound,
                             reporter};

    // The folder pics is created but not stored in the settings. Until a test calls
    // useFolderAndRange() or stores Setting::Folder, the pipeline has no folder to save to.
    Parts() {
        platform.screen->desktop = FakeScreen::patternedDesktop();
        QDir(dir.path()).mkpath(QStringLiteral("pics"));
        settings.store(Setting::SoundEnabled, true);
    }
    QString pics() const { return dir.filePath(QStringLiteral("pics")); }
    // A default QRect() has width and height 0 and is stored as such, which the pipeline takes as
    // no range set.
    void useFolderAndRange(const QRect& range) {
        settings.store({{Setting::Folder, pics()},
                        {Setting::RangeLeft, range.x()},
                        {Setting::RangeTop, range.y()},
                        {Setting::RangeWidth, range.width()},
                        {Setting::RangeHeight, range.height()}});
    }
    // Hidden files are included, so a temporary file left by a save makes the comparisons fail.
    // Folders are not listed.
    QStringList pictureFiles() const {
        return QDir(pics()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // QImage's comparison also compares the pixel format, and a loaded PNG may have another one
    // than the fake desktop. Converting leaves only size and pixels to differ. A file that cannot
    // be read gives a null image.
    QImage picture(const QString& name) const {
        return QImage(QDir(pics()).filePath(name)).convertToFormat(QImage::Format_RGB32);
    }
    // The saved picture whose name holds the trigger's label; null when there is none.
    QImage pictureOf(CaptureTrigger trigger) const {
        // Returns the first match in name order, so it suits tests that make one capture per
        // trigger.
        for (const QString& name : pictureFiles())
            if (name.contains(expectedLabel(trigger))) return picture(name);
        return {};
    }
    // As the window's handlers and the hot keys run a capture.
    void run(const std::function<void()>& capture) { reporter.run(capture); }
};

// Chooses the rectangle a to b on the next overlay; the last move fixes the second corner.
void choose(RangeOverlay& overlay, QPoint a, QPoint b) {
    // The first release sets one corner and the second ends the choice. The corners may come in
    // either order, and the far edge is not part of the cut: (5, 6) to (25, 36) gives 20 by 30
    // pixels.
    overlay.pointerReleased(Qt::LeftButton, a);
    overlay.pointerMoved(b);
    overlay.pointerReleased(Qt::LeftButton, b);
}

// The size the tests take the patterned desktop to have. Expected cuts are clipped to it, so it
// must change together with the fake's picture.
QRect desktopRect() { return QRect(0, 0, 320, 200); }

}  // namespace

// Tests that use Parts call the pipeline directly, and those that use ProgramFixture go through
// the buttons and hot keys of the real window. Both run on fakes that record grabs, sleeps, sounds
// and boxes, so a test can also check what did not happen.
class CapturePipelineTest : public QObject {
    Q_OBJECT
  private slots:
    void fixedCaptureSavesTheExactCutUnderItsTriggersLabel_data() {
        QTest::addColumn<CaptureTrigger>("trigger");
        QTest::addColumn<QRect>("range");
        QTest::addColumn<bool>("toClipboard");
        QTest::newRow("key") << CaptureTrigger::FixedKey << QRect(10, 20, 30, 40) << false;
        QTest::newRow("timer, whole desktop") << CaptureTrigger::FixedTimer << desktopRect() << false;
        // The range reaches past the 320 by 200 desktop on both sides. What is left of 50 by 50
        // from (300, 190) is 20 by 10 pixels, and the picture must have that size instead of being
        // padded.
        QTest::newRow("button, clipped at the edge")
            << CaptureTrigger::FixedButton << QRect(300, 190, 50, 50) << true;
        // The smallest range, where an error of one in the width or height would give an empty or
        // a 2 by 2 picture.
        QTest::newRow("key, one pixel at the origin")
            << CaptureTrigger::FixedKey << QRect(0, 0, 1, 1) << true;
    }
    void fixedCaptureSavesTheExactCutUnderItsTriggersLabel() {
        QFETCH(CaptureTrigger, trigger);
        QFETCH(QRect, range);
        QFETCH(bool, toClipboard);
        Parts p;
        p.useFolderAndRange(range);
        p.settings.store(Setting::FixedToClipboard, toClipboard);
        p.run([&] { p.pipeline.captureFixed(trigger); });

        const QString name = kStamp + expectedLabel(trigger) + QStringLiteral(".png");
        QCOMPARE(p.pictureFiles(), QStringList{name});
        const QImage expected = p.platform.screen->desktop.copy(range.intersected(desktopRect()));
        QCOMPARE(p.picture(name), expected);
        // The clipboard gets the same cut as the file, exactly once, or nothing when the setting
        // is off.
        QCOMPARE(p.platform.clipboard->images, toClipboard ? QList<QImage>{expected} : QList<QImage>{});
        QCOMPARE(p.folder.pictures(), QStringList{name});  // listed once saved
        QCOMPARE(p.platform.audio->played, QStringList{kBell});
        // One grab serves both the file and the clipboard, so the two cannot show different
        // moments.
        QCOMPARE(p.platform.screen->grabs, 1);
        QVERIFY(p.platform.dialogs->messages.isEmpty());
        QVERIFY(p.platform.dialogs->errors.isEmpty());
    }

    // The clock stepped back (end of daylight saving, a time correction) or stands still: a
    // capture whose name is taken gets a counter before the extension, and no picture is replaced.
    // Whatever holds the name (a picture, a folder) stays as it was.
    void aTakenNameGetsACounterAndReplacesNothing() {
        Parts p;
        p.useFolderAndRange(QRect(0, 0, 16, 16));
        const QString base = kStamp + expectedLabel(CaptureTrigger::FixedKey);
        // A folder takes the third name in advance. The three captures then get the plain name, _2
        // and _4: a check for files alone would try _3 and fail.
        QVERIFY(QDir(p.pics()).mkdir(base + QStringLiteral("_3.png")));
        QList<QImage> desktops;
        for (int i = 0; i < 3; ++i) {
            QImage desktop = FakeScreen::patternedDesktop();
            // The reds 0, 40 and 80 make the three desktops differ, so a picture that had been
            // replaced would show the wrong colour below.
            desktop.fill(QColor(40 * i, 0, 0));
            p.platform.screen->desktop = desktop;
            desktops << desktop.copy(0, 0, 16, 16);
            // Set again before each capture, so that all three read the same time whatever
            // happened to the clock in between.
            p.platform.clock->current =
                QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 42));  // the same reading
            p.run([&] { p.pipeline.captureFixed(CaptureTrigger::FixedKey); });
        }
        QVERIFY2(p.platform.dialogs->errors.isEmpty(), qPrintable(p.platform.dialogs->errors.join('|')));
        const QStringList names{base + QStringLiteral(".png"), base + QStringLiteral("_2.png"),
                                base + QStringLiteral("_4.png")};
        // The contents are compared by name, which proves that the first picture was still intact
        // after two more captures wanted its name.
        for (int i = 0; i < 3; ++i) QCOMPARE(p.picture(names[i]), desktops[i]);
        QVERIFY(QFileInfo(QDir(p.pics()).filePath(base + QStringLiteral("_3.png"))).isDir());
        QCOMPARE(p.pictureFiles(), names);  // nothing else: no temporary file
    }

    // The rows fix two rules. The folder is checked before the range, so with neither set the
    // folder message appears. An absent range stops the timer whatever the trigger, while an
    // absent folder stops it only when the timer itself asked for the capture.
    void noFolderOrNoRangeIsSaid_data() {
        QTest::addColumn<QString>("call");    // fixed, region, or the per-shot buttons' check
        QTest::addColumn<QString>("folder");  // usable, none, "/" or gone
        QTest::addColumn<bool>("rangeSet");
        QTest::addColumn<CaptureTrigger>("trigger");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("timerStops");
        QTest::newRow("key, no folder") << "fixed"
                                        << "none" << true << CaptureTrigger::FixedKey << kNoFolder << false;
        QTest::newRow("key, the root folder")
            << "fixed"
            << "/" << true << CaptureTrigger::FixedKey << kRootFolder << false;
        QTest::newRow("per-shot button, the root folder")
            << "button"
            << "/" << true << CaptureTrigger::RegionButton << kRootFolder << false;
        QTest::newRow("button, folder gone")
            << "fixed"
            << "gone" << true << CaptureTrigger::FixedButton << kNoFolder << false;
        QTest::newRow("timer, no folder")
            << "fixed"
            << "none" << true << CaptureTrigger::FixedTimer << kNoFolder << true;
        QTest::newRow("timer, neither") << "fixed"
                                        << "none" << false << CaptureTrigger::FixedTimer << kNoFolder << true;
        QTest::newRow("key, no range") << "fixed"
                                       << "usable" << false << CaptureTrigger::FixedKey << kNoRange << true;
        QTest::newRow("button, no range")
            << "fixed"
            << "usable" << false << CaptureTrigger::FixedButton << kNoRange << true;
        QTest::newRow("timer, no range")
            << "fixed"
            << "usable" << false << CaptureTrigger::FixedTimer << kNoRange << true;
        // The per-shot captures have no row without a range, because they take their rectangle
        // from the overlay and not from the settings.
        QTest::newRow("per-shot key, no folder")
            << "region"
            << "none" << true << CaptureTrigger::RegionKey << kNoFolder << false;
        QTest::newRow("per-shot button, no folder")
            << "button"
            << "none" << true << CaptureTrigger::RegionButton << kNoFolderButton << false;
    }
    void noFolderOrNoRangeIsSaid() {
        QFETCH(QString, call);
        QFETCH(QString, folder);
        QFETCH(bool, rangeSet);
        QFETCH(CaptureTrigger, trigger);
        QFETCH(QString, message);
        QFETCH(bool, timerStops);
        Parts p;
        p.useFolderAndRange(rangeSet ? QRect(1, 2, 3, 4) : QRect());
        const QString stored = folder == "usable" ? p.pics()
                               : folder == "gone" ? p.dir.filePath(QStringLiteral("gone"))
                               : folder == "/"    ? QStringLiteral("/")
                                                  : QString();
        // Replaces the usable folder that useFolderAndRange() has just stored. The name gone is a
        // path that was never created.
        p.settings.store(Setting::Folder, stored);
        // How many boxes were up when the timer was told to stop, at each time it was told.
        QList<qsizetype> boxesAtStop;
        // The box's count is noted at the moment of the signal because the order matters: a modal
        // box keeps the event loop running, so a timer that still ran behind it could tick again
        // and ask for another capture.
        connect(&p.pipeline, &CapturePipeline::timerMustStop, this,
                [&] { boxesAtStop << p.platform.dialogs->messages.size(); });

        // The third kind of call only asks whether the folder is ready and starts no capture. The
        // QVERIFY in it leaves the lambda and not the test, but the failure is still recorded.
        p.run([&] {
            if (call == "fixed")
                p.pipeline.captureFixed(trigger);
            else if (call == "region")
                p.pipeline.captureRegion(trigger);
            else
                QVERIFY(!p.pipeline.folderReadyForButton());
        });
        QCOMPARE(p.platform.dialogs->messages, QStringList{message});
        // The value 0 says that the one stop came before the box was up. A stop after the message
        // would give 1, and a repeated stop a longer list.
        QCOMPARE(boxesAtStop, timerStops ? QList<qsizetype>{0} : QList<qsizetype>{});
        QCOMPARE(p.platform.screen->grabs, 0);
        QVERIFY(p.platform.clock->sleeps.isEmpty());  // nothing waited for a window to leave
        QVERIFY(p.pictureFiles().isEmpty());
        QVERIFY(p.platform.audio->played.isEmpty());
        QVERIFY(p.platform.dialogs->errors.isEmpty());
    }

    void aGrabThatAnswersLaterSavesOnceAnswered() {
        Parts p;
        p.useFolderAndRange(QRect(10, 20, 30, 40));
        // From here on the fake holds its grabs back. A call of answer() completes one of them and
        // returns false once none is waiting.
        p.platform.screen->answerLater = true;
        p.run([&] { p.pipeline.captureFixed(CaptureTrigger::FixedKey); });
        // The second capture starts while the first still waits. Neither may be dropped or merged,
        // so both triggers have to be kept until their answers come.
        p.run([&] { p.pipeline.captureFixed(CaptureTrigger::FixedTimer); });
        QCOMPARE(p.platform.screen->grabs, 2);
        QVERIFY(p.pictureFiles().isEmpty());
        QVERIFY(p.platform.audio->played.isEmpty());
        QCoreApplication::processEvents();  // waiting takes no step of ours
        QVERIFY(p.pictureFiles().isEmpty());

        // Each answer saves its own capture, under its own trigger's label, and nothing else.
        const QImage expected = p.platform.screen->desktop.copy(10, 20, 30, 40);
        // The grabs are answered in the order they were made, so this one belongs to the key and
        // the next to the timer.
        QVERIFY(p.platform.screen->answer());
        QCOMPARE(p.pictureFiles(), QStringList{kStamp + expectedLabel(CaptureTrigger::FixedKey) + ".png"});
        QCOMPARE(p.pictureOf(CaptureTrigger::FixedKey), expected);
        QCOMPARE(p.folder.pictures().size(), 1);
        QCOMPARE(p.platform.audio->played, QStringList{kBell});
        QVERIFY(p.platform.screen->answer());
        QCOMPARE(p.pictureFiles().size(), 2);
        QCOMPARE(p.pictureOf(CaptureTrigger::FixedTimer), expected);
        QCOMPARE(p.folder.pictures().size(), 2);
        QCOMPARE(p.platform.audio->played, (QStringList{kBell, kBell}));
        // Saving asked for no further grab, so nothing is left to answer.
        QVERIFY(!p.platform.screen->answer());
        QVERIFY(p.platform.dialogs->errors.isEmpty());
    }

    // A hot-key capture leaves the window where it is; it stays usable while the grab waits.
    void theWindowStaysUsableWhileAGrabWaits() {
        ProgramFixture fx;
        fx.writeFolderAndRange(10, 20, 30, 40, "Key1Number=10\r\n");
        fx.start();
        fx.window().show();
        // Set after start(), directly before the key press, so the capture is the first thing to
        // be held back.
        fx.platform.screen->answerLater = true;
        fx.platform.hotKeys->press(Qt::NoModifier, Qt::Key_F9);
        QCOMPARE(fx.platform.screen->grabs, 1);
        QVERIFY(fx.window().isVisible());
        // The tick is handled and reaches the settings file while the grab is pending, which shows
        // that the capture does not block the window's handlers.
        fx.tick("cb_Key2_ToClipboard", true);
        QVERIFY(fx.settingsText().contains("ToClipboard2Enabled=1\r\n"));
        QCOMPARE(fx.control<QListWidget>("lb_PicList")->count(), 0);

        QVERIFY(fx.platform.screen->answer());
        const QString name = kStamp + expectedLabel(CaptureTrigger::FixedKey) + ".png";
        QCOMPARE(fx.pictureFiles(), QStringList{name});
        // The list of the open window grows by itself once the answer has been saved, without a
        // reload by the user.
        QCOMPARE(fx.control<QListWidget>("lb_PicList")->count(), 1);
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
    }

    // A button capture keeps the window off the screen until its grab has answered.
    void aButtonCaptureAnsweredLaterBringsTheWindowBack() {
        ProgramFixture fx;
        fx.writeFolderAndRange(10, 20, 30, 40);
        fx.start();
        fx.window().show();
        fx.platform.screen->answerLater = true;
        fx.click("btn_ShotRect");
        QCOMPARE(fx.platform.screen->grabs, 1);
        // click() has returned by now, so the window cannot simply be brought back at the end of
        // the click handler: that has to wait for the answer.
        QVERIFY(!fx.window().isVisible());
        QVERIFY(fx.pictureFiles().isEmpty());

        QVERIFY(fx.platform.screen->answer());
        QCOMPARE(fx.pictureFiles().size(), 1);
        QVERIFY(fx.pictureFiles().first().contains(expectedLabel(CaptureTrigger::FixedButton)));
        QVERIFY(fx.window().isVisible());
        // Qt counts a minimised window as visible, so isVisible() alone would not prove that the
        // user sees it again.
        QVERIFY(!fx.window().isMinimized());
    }

    // Whatever fails while a button keeps the window off the screen, the window is back before
    // the one box shows: a box alone on the screen would end the program when it closes.
    void aBoxNeverShowsWhileTheWindowIsAway_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("answerLater");
        // Pairs of a button and a fault that its capture can meet. Each pair runs with the grab
        // answered at once and later, which makes 18 rows from 9 pairs, since the error then
        // surfaces inside the click or after it.
        const std::pair<const char*, const char*> cases[] = {
            {"btn_SetRect", "settings file"}, {"btn_SetRect", "grab"},    {"btn_ShotRect", "grab"},
            {"btn_ShotRect", "trash"},        {"btn_ShotRect", "folder"}, {"btn_ShotRect", "range"},
            {"btn_Capture", "grab"},          {"btn_Capture", "trash"},   {"btn_Capture3", "grab"},
        };
        for (const auto& [button, fault] : cases)
            for (const bool later : {false, true})
                QTest::addRow("%s, %s, %s", button, fault, later ? "answered later" : "at once")
                    << QString::fromLatin1(button) << QString::fromLatin1(fault) << later;
    }
    void aBoxNeverShowsWhileTheWindowIsAway() {
        QFETCH(QString, button);
        QFETCH(QString, fault);
        QFETCH(bool, answerLater);
        ProgramFixture fx;
        const QRect range = fault == "range" ? QRect() : QRect(10, 20, 30, 40);
        // A cap of size 0 is exceeded by the first picture saved, so the capture goes on to the
        // trash, which is set to refuse further down.
        fx.writeFolderAndRange(range.x(), range.y(), range.width(), range.height(),
                               fault == "trash" ? "FolderCapacityEnabled=1\r\nFolderCapacitySize=0\r\n" : "");
        fx.start();
        fx.window().show();
        FakeDialogs& dialogs = *fx.platform.dialogs;
        dialogs.messages.clear();  // the size cap's notice at start-up
        // The faults are put in place after start() and show(). Start-up thus runs normally, and
        // the click is the first to meet them.
        if (fault == "settings file") {
            // A folder in the file's place: every write is refused.
            QVERIFY(QFile::remove(fx.settingsPath()));
            QVERIFY(QDir().mkdir(fx.settingsPath()));
        }
        if (fault == "folder") QVERIFY(QDir(fx.pics()).removeRecursively());
        if (fault == "grab") fx.platform.screen->failWith = kGrabRefused;
        fx.platform.trash->refuseAll = fault == "trash";
        fx.platform.screen->answerLater = answerLater;
        int boxes = 0;
        bool shownWhileAway = false;
        // The fake calls this while one of its boxes is open, for messages and errors alike. The
        // window's state has to be sampled at that moment, because after the click the window is
        // back in either case.
        dialogs.whileOpen = [&] {
            ++boxes;
            shownWhileAway = shownWhileAway || !fx.window().isVisible();
        };
        QObject watch;
        // Prepared before the click, as an open overlay holds up the click handler until a
        // rectangle is chosen. Rows with btn_ShotRect or a failed grab open no overlay and leave
        // this unused.
        whenModalOpens<RangeOverlay>(
            [](RangeOverlay& o) {
                o.pointerReleased(Qt::LeftButton, {10, 10});
                o.pointerMoved({50, 60});
                o.pointerReleased(Qt::LeftButton, {50, 60});
            },
            &watch);

        fx.click(qPrintable(button));
        // Answers until no grab waits, including one that is started by an earlier answer. When
        // the grabs answer at once, the first call returns false and the loop ends.
        while (fx.platform.screen->answer()) {
        }

        // Exactly one: no box at all would mean a swallowed fault, and two the same fault reported
        // at two levels.
        QCOMPARE(boxes, 1);
        QVERIFY(!shownWhileAway);
        QVERIFY(fx.window().isVisible());
        QVERIFY(!fx.window().isMinimized());
    }

    // Crosses both kinds of capture with both times of answering, because the failure takes
    // another way out in each: through the running call or through the later answer.
    void aFailedGrabReportsOneErrorAndSavesNothing_data() {
        QTest::addColumn<bool>("region");
        QTest::addColumn<bool>("answerLater");
        QTest::newRow("fixed, at once") << false << false;
        QTest::newRow("fixed, later") << false << true;
        QTest::newRow("per shot, at once") << true << false;
        QTest::newRow("per shot, later") << true << true;
    }
    void aFailedGrabReportsOneErrorAndSavesNothing() {
        QFETCH(bool, region);
        QFETCH(bool, answerLater);
        Parts p;
        p.useFolderAndRange(QRect(10, 20, 30, 40));
        p.platform.screen->failWith = kGrabRefused;
        p.platform.screen->answerLater = answerLater;
        // An overlay on no picture would be a fault: it is cancelled and noted.
        bool overlayOpened = false;
        QObject watch;
        whenModalOpens<RangeOverlay>(
            [&](RangeOverlay& o) {
                overlayOpened = true;
                o.keyPressed(Qt::Key_Escape);
            },
            &watch);

        p.run([&] {
            if (region)
                p.pipeline.captureRegion(CaptureTrigger::RegionKey);
            else
                p.pipeline.captureFixed(CaptureTrigger::FixedKey);
        });
        if (answerLater) {
            QVERIFY(p.platform.dialogs->errors.isEmpty());  // nothing is known yet
            // This call is not wrapped in run(), so no reporter stands around it. The pipeline
            // itself has to bring the failure to the reporter, or it would end up here instead of
            // in an error box.
            QVERIFY(p.platform.screen->answer());           // outside any handler
        }
        QCOMPARE(p.platform.dialogs->errors, QStringList{kGrabRefused});
        QVERIFY(p.platform.dialogs->messages.isEmpty());
        QVERIFY(!overlayOpened);
        // One grab, so a refusal is final for this capture and is not tried again behind the
        // user's back.
        QCOMPARE(p.platform.screen->grabs, 1);
        QVERIFY(p.pictureFiles().isEmpty());
        QVERIFY(p.platform.audio->played.isEmpty());
        QVERIFY(p.platform.clipboard->images.isEmpty());
    }

    // Without a delay the picture is cut from the grab that the overlay shows. With one, a second
    // grab is made after the rectangle is chosen, and the cut comes from that.
    void aRegionCaptureWithADelayCutsFromTheSecondGrab_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("answerLater");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("no delay: the frozen picture") << 0 << false << false;
        QTest::newRow("3 s") << 3000 << false << false;
        QTest::newRow("10 s") << 10000 << false << false;
        QTest::newRow("3 s, answered later") << 3000 << true << false;
        QTest::newRow("no delay, answered later") << 0 << true << false;
        QTest::newRow("3 s, cancelled: no second grab") << 3000 << false << true;
    }
    void aRegionCaptureWithADelayCutsFromTheSecondGrab() {
        QFETCH(int, delayMs);
        QFETCH(bool, answerLater);
        QFETCH(bool, cancel);
        Parts p;
        // Only the folder is stored. A region capture has to work although no fixed range is set.
        p.settings.store(Setting::Folder, p.pics());
        p.platform.screen->answerLater = answerLater;
        // QImage shares its data until it is written to, so filling the copy below leaves this one
        // as it was.
        const QImage frozen = p.platform.screen->desktop;
        QImage changed = frozen;
        changed.fill(QColor(10, 200, 30));
        // This has to be set up before the capture starts, since the capture does not go on until
        // the overlay is closed.
        whenModalOpens<RangeOverlay>([&](RangeOverlay& o) {
            p.platform.screen->desktop = changed;  // a menu opens while the rectangle is chosen
            if (cancel)
                o.keyPressed(Qt::Key_Escape);
            else
                choose(o, {5, 6}, {25, 36});
        });

        p.run([&] { p.pipeline.captureRegion(CaptureTrigger::RegionButton, delayMs); });
        // The lambda above runs inside the first answer(), so the rectangle is already chosen when
        // that call returns. With a delay the capture then waits for a second answer, and nothing
        // may be saved before it.
        if (answerLater) {
            QVERIFY(p.pictureFiles().isEmpty());
            QVERIFY(p.platform.screen->answer());  // the overlay opens on this answer
            if (delayMs > 0) {
                QVERIFY(p.pictureFiles().isEmpty());
                QVERIFY(p.platform.screen->answer());
            }
        }

        const bool second = delayMs > 0 && !cancel;
        QCOMPARE(p.platform.screen->grabs, second ? 2 : 1);
        // The 200 ms are slept in all rows, also when cancelled, so they do not depend on the
        // choice. The delay follows only if a rectangle was chosen: 3000 gives the list 200, 3000.
        QCOMPARE(p.platform.clock->sleeps, (second ? QList<int>{200, delayMs} : QList<int>{200}));
        if (cancel) {
            QVERIFY(p.pictureFiles().isEmpty());
            QVERIFY(p.platform.audio->played.isEmpty());
            return;
        }
        QCOMPARE(p.pictureFiles().size(), 1);
        // The desktop changed while the overlay was open, so the pixels tell which grab was used:
        // the pattern for the first, the plain colour for the second. The rectangle from (5, 6) to
        // (25, 36) is 20 by 30.
        QCOMPARE(p.pictureOf(CaptureTrigger::RegionButton), (second ? changed : frozen).copy(5, 6, 20, 30));
        QCOMPARE(p.platform.audio->played, QStringList{kBell});
    }

    // The per-shot key opens the overlay; a timer tick, the fixed-range key and a per-shot
    // button capture while it is open; then its rectangle is chosen. Four pictures, each under
    // its own trigger's label with its own pixels.
    void aNestedCaptureKeepsEachPicturesOwnLabel() {
        Parts p;
        p.useFolderAndRange(QRect(3, 4, 50, 60));
        const QImage& desktop = p.platform.screen->desktop;
        // Stays at -1 if the overlay never opens, which the check below tells apart from an
        // overlay during which nothing was saved.
        int picturesWhileOpen = -1;
        bool innerOverlayWasAnother = false;
        whenModalOpens<RangeOverlay>([&](RangeOverlay& outer) {
            // Declared first, so it runs last, whichever way the lambda is left. An overlay still
            // open at that point is cancelled, as the outer capture would otherwise wait for a
            // choice that no longer comes. After a normal choice it does nothing.
            const auto closeAnyway = qScopeGuard([&outer] {
                if (outer.isVisible()) outer.keyPressed(Qt::Key_Escape);
            });
            p.run([&] { p.pipeline.captureFixed(CaptureTrigger::FixedTimer); });
            p.run([&] { p.pipeline.captureFixed(CaptureTrigger::FixedKey); });
            // Set up only now that the outer overlay is open, so it catches the next one, which
            // the region capture below opens.
            whenModalOpens<RangeOverlay>([&](RangeOverlay& inner) {
                innerOverlayWasAnother = &inner != &outer;
                choose(inner, {100, 50}, {200, 150});
            });
            p.run([&] { p.pipeline.captureRegion(CaptureTrigger::RegionButton); });
            // Counted before the outer rectangle is chosen: the timer, the fixed key and the
            // per-shot button have each saved one picture, and the outer capture none yet.
            picturesWhileOpen = int(p.pictureFiles().size());
            // Drawn from the lower right to the upper left on purpose. The corners (30, 60) and
            // (10, 20) must give the rectangle at (10, 20) with 20 by 40 pixels.
            choose(outer, {30, 60}, {10, 20});
        });
        p.run([&] { p.pipeline.captureRegion(CaptureTrigger::RegionKey); });

        QVERIFY(innerOverlayWasAnother);
        QCOMPARE(picturesWhileOpen, 3);
        QCOMPARE(p.pictureFiles().size(), 4);
        QVERIFY(p.platform.dialogs->errors.isEmpty());
        // The two fixed captures have equal pixels, so only their labels keep them apart. The two
        // region captures differ in both, and a trigger or rectangle shared between the nested
        // captures would show here.
        QCOMPARE(p.pictureOf(CaptureTrigger::FixedTimer), desktop.copy(3, 4, 50, 60));
        QCOMPARE(p.pictureOf(CaptureTrigger::FixedKey), desktop.copy(3, 4, 50, 60));
        QCOMPARE(p.pictureOf(CaptureTrigger::RegionButton), desktop.copy(100, 50, 100, 100));
        QCOMPARE(p.pictureOf(CaptureTrigger::RegionKey), desktop.copy(10, 20, 20, 40));
        QCOMPARE(p.folder.pictures().size(), 4);
        QCOMPARE(p.platform.audio->played.size(), 4);
    }
};

QTEST_MAIN(CapturePipelineTest)
#include "test_capture_pipeline.moc"
