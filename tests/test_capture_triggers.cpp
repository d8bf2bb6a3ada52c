// Hot keys, the range overlay, the per-shot capture and the delayed buttons, on fakes.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include "capture/capture_trigger.h"
#include "capture/range_overlay.h"
#include "settings/ini_file.h"
#include "tests/capture_labels.h"
#include "tests/modal_steps.h"
#include "tests/program_fixture.h"

namespace {

// Compared as a whole string, so the program's message has to match this text exactly, line breaks
// in their "\n\r" order included.
const QString kEqualKeys = QStringLiteral(
    "固定範囲用と毎回範囲用のキーが同じです。\n\r\n\r特に理由が無ければ異なるキーにすることをオススメします"
    "。");
constexpr Qt::Key kF9 = Qt::Key_F9, kF10 = Qt::Key_F10;
constexpr Qt::KeyboardModifier kNone = Qt::NoModifier, kAlt = Qt::AltModifier, kCtl = Qt::ControlModifier;

// The registration of a chord, or null when nobody holds it.
const FakeHotKeys::Registration* registrationOf(const FakeHotKeys& keys, Qt::KeyboardModifiers modifiers,
                                                Qt::Key key) {
    // The modifiers must match exactly, so F9 alone does not find Ctl + F9. The result points into
    // keys.active: copy what is needed before a step that registers or releases a chord.
    for (const FakeHotKeys::Registration& r : keys.active)
        if (r.modifiers == modifiers && r.key == key) return &r;
    return nullptr;
}

// Arms the steps for the next overlay, so call it before the click or key press that opens one.
// The first release sets corner a and the move sets b. The closing release is 7 pixels off on
// purpose: {100, 50} to {300, 200} ends with a release at (307, 207) and must still give 200 x
// 150.
void selectOnOverlay(QPoint a, QPoint b) {
    whenModalOpens<RangeOverlay>([a, b](RangeOverlay& o) {
        o.pointerReleased(Qt::LeftButton, a);
        o.pointerMoved(b);
        o.pointerReleased(Qt::LeftButton, b + QPoint(7, 7));  // the last move counts, not the release
    });
}

// Also to be called before the overlay opens. One corner is already set when Escape comes, so this
// covers leaving in the middle of a selection.
void cancelOverlay() {
    whenModalOpens<RangeOverlay>([](RangeOverlay& o) {
        o.pointerReleased(Qt::LeftButton, {10, 10});
        QTest::keyClick(&o, Qt::Key_Escape);
    });
}

// Empty when there is no picture, more than one, or one with another label. A test that takes a
// second picture therefore has to remove the first before asking again.
QString onlyPicture(const ProgramFixture& fx, const QString& labelText) {
    const QStringList files = fx.pictureFiles();
    if (files.size() != 1 || !files.first().contains(labelText)) return {};
    return QDir(fx.pics()).filePath(files.first());
}

}  // namespace

// Each slot that runs the program builds its own fixture. Settings, and chords held by others, go
// in before start(), because the hot keys are registered there; overlay steps are armed just
// before the trigger. The fakes then hold what the program asked for, and the checks read it from
// them, the settings file and the picture folder.
class CaptureTriggers : public QObject {
    Q_OBJECT
  private slots:
    void registersBothPairsAtStartUp() {
        ProgramFixture fx;
        // A stored key number counts from 1 for F1, so 10 is F9 and 11 is F10; 0 is no key. The
        // modifier numbers used in these tests are 0 for none, 2 for Ctl and 3 for Alt.
        fx.writeSettings("Key1Number=10\r\nKey1AddNumber=0\r\nKey2Number=10\r\nKey2AddNumber=2\r\n");
        fx.start();
        const FakeHotKeys& keys = *fx.platform.hotKeys;
        const FakeHotKeys::Registration* fixed = registrationOf(keys, kNone, kF9);
        const FakeHotKeys::Registration* region = registrationOf(keys, kCtl, kF9);
        QVERIFY(fixed);
        QVERIFY(region);
        // Both chords use F9 and differ in the modifier only; separate ids keep the two captures
        // apart.
        QVERIFY(fixed->id != region->id);
        QCOMPARE(keys.active.size(), 2);
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        fx.stop();  // the program goes: both chords are released
        QVERIFY(fx.platform.hotKeys->active.isEmpty());
    }

    void equalChordsWarnAfterEachRegistration() {
        ProgramFixture fx;
        fx.writeFolderAndRange(3, 4, 5, 6, "Key1Number=10\r\nKey2Number=10\r\n");
        fx.start();
        QCOMPARE(fx.platform.dialogs->messages, (QStringList{kEqualKeys, kEqualKeys}));
        // Two warnings but one registration: the second request for F9 is turned down.
        QCOMPARE(fx.platform.hotKeys->active.size(), 1);
        // The first registration keeps the chord: it starts the fixed-range capture.
        fx.platform.hotKeys->press(kNone, kF9);
        QVERIFY(!onlyPicture(fx, expectedLabel(CaptureTrigger::FixedKey)).isEmpty());
        // The per-shot chord was asked for although it was not had: changing it releases it first.
        fx.choose("cb_Key2", 11);
        // This counts requests, not successes: the per-shot pair never held F9, yet its release is
        // asked for. That release must not take F9 from the fixed pair, which the next check
        // proves.
        QCOMPARE(fx.platform.hotKeys->unregisterCalls, 1);
        QVERIFY(fx.platform.hotKeys->isActive(kNone, kF9));
        QVERIFY(fx.platform.hotKeys->isActive(kNone, kF10));
    }

    void keyIndexZeroOrNoneRegistersNothing_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("both none") << QByteArray();
        // Both pairs are equal here, but without a key they are no chords, so the warning about
        // equal keys must stay away too.
        QTest::newRow("index 0, equal modifiers") << QByteArray("Key1AddNumber=1\r\nKey2AddNumber=1\r\n");
        // Numbers beyond either end of the key list count as no key.
        QTest::newRow("key out of range") << QByteArray("Key1Number=40\r\nKey2Number=-3\r\n");
    }
    void keyIndexZeroOrNoneRegistersNothing() {
        QFETCH(QByteArray, stored);
        ProgramFixture fx;
        fx.writeSettings(stored);
        fx.start();
        QVERIFY(fx.platform.hotKeys->active.isEmpty());
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        fx.stop();
        QCOMPARE(fx.platform.hotKeys->unregisterCalls, 0);  // nothing was asked for, nothing to release
    }

    void changingAPairReregistersOnlyThatPair() {
        ProgramFixture fx;
        fx.writeSettings("Key1Number=10\r\nKey2Number=2\r\nKey2AddNumber=3\r\n");
        fx.start();
        const FakeHotKeys& keys = *fx.platform.hotKeys;
        QVERIFY(registrationOf(keys, kAlt, Qt::Key_F1));
        // Copied as a number, since the registration's address may not survive the change below.
        // An unchanged id afterwards shows that Alt + F1 was not released and registered anew.
        const int regionId = registrationOf(keys, kAlt, Qt::Key_F1)->id;
        fx.choose("cb_KeyAdd1", 2);  // Ctl
        QVERIFY(!keys.isActive(kNone, kF9));
        QVERIFY(keys.isActive(kCtl, kF9));
        QVERIFY(registrationOf(keys, kAlt, Qt::Key_F1));  // Alt + F1 untouched
        QCOMPARE(registrationOf(keys, kAlt, Qt::Key_F1)->id, regionId);
        QCOMPARE(keys.unregisterCalls, 1);
        const IniFile ini(fx.settingsPath());
        // The default of -1 is no valid choice, so a key missing from the file cannot pass for a
        // stored one.
        QCOMPARE(ini.readInteger("System", "Key1AddNumber", -1), 2);
        QCOMPARE(ini.readInteger("System", "Key1Number", -1), 10);

        // Choosing "no key" releases Ctl + F9 and registers nothing in its place; the one chord
        // left is Alt + F1.
        fx.choose("cb_Key1", 0);
        QVERIFY(!keys.isActive(kCtl, kF9));
        QCOMPARE(keys.active.size(), 1);
        const int calls = keys.unregisterCalls;
        fx.choose("cb_KeyAdd1", 2);
        QCOMPARE(keys.unregisterCalls, calls);  // nothing left to release
    }

    void chordHeldByAnotherProgramIsReportedOnce() {
        ProgramFixture fx;
        // Has to be in place before start(), where the program asks for its chords. Key number 28
        // with modifier 2 is the same Ctl + PrtSc.
        fx.platform.hotKeys->taken.append({0, kCtl, Qt::Key_Print});
        fx.writeSettings("Key1Number=28\r\nKey1AddNumber=2\r\n");
        fx.start();
        QCOMPARE(fx.platform.dialogs->messages.size(), 1);
        QVERIFY(fx.platform.dialogs->messages.first().contains(QStringLiteral("「Ctl + PrtSc」")));
    }

    void hotKeysStartTheirCaptures() {
        ProgramFixture fx;
        fx.writeFolderAndRange(3, 4, 50, 60, "Key1Number=10\r\nKey2Number=11\r\n");
        fx.start();
        fx.platform.hotKeys->press(kNone, kF9);
        const QString fixed = onlyPicture(fx, expectedLabel(CaptureTrigger::FixedKey));
        QVERIFY(!fixed.isEmpty());
        // QImage's comparison also looks at the pixel format, and a picture read from a file may
        // come back in another one, hence the conversion.
        QCOMPARE(QImage(fixed).convertToFormat(QImage::Format_RGB32),
                 fx.platform.screen->desktop.copy(3, 4, 50, 60));
        // onlyPicture() accepts a single file, so the first picture has to go before the second
        // capture.
        QFile::remove(fixed);

        selectOnOverlay({200, 150}, {100, 50});  // bottom-right first
        fx.platform.hotKeys->press(kNone, kF10);
        const QString perShot = onlyPicture(fx, expectedLabel(CaptureTrigger::RegionKey));
        QVERIFY(!perShot.isEmpty());
        QCOMPARE(QImage(perShot).convertToFormat(QImage::Format_RGB32),
                 fx.platform.screen->desktop.copy(100, 50, 100, 100));
        QCOMPARE(fx.control<QLabel>("lbl_X")->text(), QStringLiteral("3"));  // the fixed range is untouched
        // A chord someone else registered under an id of nobody of ours.
        QCOMPARE(fx.platform.hotKeys->registerHotKey(12345, Qt::ShiftModifier, Qt::Key_F11),
                 HotKeys::Result::Registered);
        // The press arrives with an id the program did not hand out and must start nothing: the
        // one picture counted is still the per-shot one.
        fx.platform.hotKeys->press(Qt::ShiftModifier, Qt::Key_F11);
        QCOMPARE(fx.pictureFiles().size(), 1);
    }

    void overlaySelectionStateMachine() {
        QImage desktop(200, 120, QImage::Format_RGB32);
        desktop.fill(QColor(128, 128, 128));
        // White dots on the grey make the picture uneven, so a band that is not fully undone shows
        // up in the comparisons with desktop. Column 20 is no multiple of 3, so the corner checked
        // below lies on plain grey.
        for (int x = 0; x < 200; x += 3) desktop.setPixel(x, x % 120, qRgb(255, 255, 255));
        RangeOverlay o(desktop);
        QCOMPARE(o.geometry(), QRect(0, 0, 200, 120));
        // What the steps saw, checked once the overlay is closed.
        bool untouchedBeforeFirstCorner = false, otherButtonsIgnored = false, firstCornerTaken = false;
        bool noBandYet = false, bandDrawn = false, cornerPixel = false, rightButtonIgnored = false;
        whenModalOpens<RangeOverlay>([&](RangeOverlay& shown) {
            // choose() returns only once the overlay is closed. Should the steps not close it,
            // this Escape does, and the test fails instead of hanging.
            const auto closeAnyway = qScopeGuard([&shown] {
                if (shown.isVisible()) shown.keyPressed(Qt::Key_Escape);
            });
            shown.pointerMoved({50, 50});  // before the first corner: nothing drawn
            untouchedBeforeFirstCorner = shown.picture() == desktop;
            shown.pointerReleased(Qt::RightButton, {10, 10});
            shown.pointerReleased(Qt::MiddleButton, {10, 10});
            QTest::keyClick(&shown, Qt::Key_A);
            otherButtonsIgnored = !shown.choosingSecondCorner() && shown.isVisible();
            shown.pointerReleased(Qt::LeftButton, {20, 30});
            firstCornerTaken = shown.choosingSecondCorner();
            noBandYet = shown.picture() == desktop;
            shown.pointerMoved({120, 90});
            bandDrawn = shown.picture() != desktop;                              // the band is in the picture
            // Worked out per channel: red is 128 xor 255 = 127, inverted 128; green and blue are
            // 128 xor 0 = 128, inverted 127.
            cornerPixel = shown.picture().pixel(20, 30) == qRgb(128, 127, 127);  // not (red xor grey)
            shown.pointerReleased(Qt::RightButton, {5, 5});
            rightButtonIgnored = shown.choosingSecondCorner();
            // The second corner follows the pointer: the result is (150, 100), neither the earlier
            // (120, 90) nor the (1, 1) of the release.
            shown.pointerMoved({150, 100});
            shown.pointerReleased(Qt::LeftButton, {1, 1});
        });
        const std::optional<CaptureRect> chosen = o.choose();
        QVERIFY(untouchedBeforeFirstCorner);
        QVERIFY(otherButtonsIgnored);
        QVERIFY(firstCornerTaken);
        QVERIFY(noBandYet);
        QVERIFY(bandDrawn);
        QVERIFY(cornerPixel);
        QVERIFY(rightButtonIgnored);
        QCOMPARE(o.result(), int(QDialog::Accepted));
        // Drawing the same band a second time restores the pixels, so an unchanged picture means
        // that no band was left behind.
        QCOMPARE(o.picture(), desktop);  // every band drawn was drawn again
        QVERIFY(chosen);
        QCOMPARE(chosen->left, 20);
        QCOMPARE(chosen->top, 30);
        QCOMPARE(chosen->right, 150);
        QCOMPARE(chosen->bottom, 100);

        RangeOverlay cancelled(desktop);
        whenModalOpens<RangeOverlay>([](RangeOverlay& shown) {
            shown.pointerReleased(Qt::LeftButton, {5, 5});
            QTest::keyClick(&shown, Qt::Key_Escape);
        });
        QVERIFY(!cancelled.choose());
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
    }

    void normalisation_data() {
        // QRect serves as a pair of points here. Built from two points it keeps them unsorted, so
        // left() may be 300 and right() 100.
        QTest::addColumn<QRect>("clicked");  // (x1, y1) to (x2, y2) as left/top/right/bottom
        QTest::addColumn<QRect>("range");    // left, top, width, height
        QTest::newRow("top-left first")
            << QRect(QPoint(100, 50), QPoint(300, 200)) << QRect(100, 50, 200, 150);
        QTest::newRow("bottom-right first")
            << QRect(QPoint(300, 200), QPoint(100, 50)) << QRect(100, 50, 200, 150);
        // Only the vertical pair is swapped here, which shows that the two axes are sorted
        // independently.
        QTest::newRow("bottom-left first")
            << QRect(QPoint(100, 200), QPoint(300, 50)) << QRect(100, 50, 200, 150);
        QTest::newRow("one point") << QRect(QPoint(7, 9), QPoint(7, 9)) << QRect(7, 9, 0, 0);
    }
    void normalisation() {
        QFETCH(QRect, clicked);
        QFETCH(QRect, range);
        // QRect's right/bottom hold the second point here, not a size.
        const CaptureRect r = normalised({clicked.left(), clicked.top(), clicked.right(), clicked.bottom()});
        // Width is right minus left, 300 - 100 = 200. QRect's own width() would add one, so the
        // rectangle is built from the differences; a single point gives 0 x 0.
        QCOMPARE(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), range);
    }

    void setRectStoresTheClickedRange() {
        ProgramFixture fx;
        fx.writeSettings("X=1\r\nY=2\r\nW=3\r\nH=4\r\n");
        fx.start();
        MainWindow& window = fx.window();
        window.show();
        cancelOverlay();
        fx.click("btn_SetRect");
        // W was 3 in the settings; a cancelled selection must not overwrite it.
        QCOMPARE(fx.control<QLabel>("lbl_W")->text(), QStringLiteral("3"));  // Esc keeps the old range
        QVERIFY(window.isVisible());

        selectOnOverlay({100, 50}, {300, 200});
        fx.click("btn_SetRect");
        QCOMPARE(fx.control<QLabel>("lbl_X")->text(), QStringLiteral("100"));
        QCOMPARE(fx.control<QLabel>("lbl_Y")->text(), QStringLiteral("50"));
        QCOMPARE(fx.control<QLabel>("lbl_W")->text(), QStringLiteral("200"));
        QCOMPARE(fx.control<QLabel>("lbl_H")->text(), QStringLiteral("150"));
        const IniFile ini(fx.settingsPath());
        QCOMPARE(ini.readInteger("System", "X", 0), 100);
        QCOMPARE(ini.readInteger("System", "Y", 0), 50);
        QCOMPARE(ini.readInteger("System", "W", 0), 200);
        QCOMPARE(ini.readInteger("System", "H", 0), 150);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
    }

    void perShotButtonCancelAndEmptySelection() {
        ProgramFixture fx;
        // The sound tells whether a capture counted as one that saved a picture.
        fx.writeFolderAndRange(0, 0, 0, 0, "ToClipboard2Enabled=1\r\nSoundEnabled=1\r\nSoundName=高ミ\r\n");
        fx.start();
        fx.window().show();
        // Created after start(), so the program's list can show it only by being refreshed, which
        // the count after the cancel relies on.
        QFile(QDir(fx.pics()).filePath("old.png")).open(QIODevice::WriteOnly);
        // A reference, so each later check sees the sounds played up to then.
        const QStringList& played = fx.platform.audio->played;

        cancelOverlay();
        fx.click("btn_Capture");
        QCOMPARE(fx.pictureFiles(), QStringList{"old.png"});
        QCOMPARE(fx.control<QListWidget>("lb_PicList")->count(),
                 1);  // the list is refreshed after a cancel too
        QVERIFY(played.isEmpty());
        QVERIFY(fx.window().isVisible());

        // Equal corners give a range of 0 x 0, which makes no file, no clipboard image and no
        // sound.
        selectOnOverlay({40, 40}, {40, 40});  // two clicks at one point
        fx.click("btn_Capture");
        QCOMPARE(fx.pictureFiles(), QStringList{"old.png"});
        QVERIFY(fx.platform.clipboard->images.isEmpty());
        QVERIFY(played.isEmpty());

        selectOnOverlay({10, 20}, {30, 60});
        fx.click("btn_Capture");
        // old.png is still in the folder, so the new picture is picked out by its label.
        const QStringList made = fx.pictureFiles().filter(expectedLabel(CaptureTrigger::RegionButton));
        QCOMPARE(made.size(), 1);
        QCOMPARE(fx.platform.clipboard->images.size(), 1);
        QCOMPARE(fx.platform.clipboard->images.first(), fx.platform.screen->desktop.copy(10, 20, 20, 40));
        QCOMPARE(played, QStringList{"tone:660:200"});
        QVERIFY(fx.window().isVisible());

        // A saved picture counts for its own capture only: a cancel after it plays nothing.
        cancelOverlay();
        fx.click("btn_Capture");
        QCOMPARE(played, QStringList{"tone:660:200"});
    }

    void perShotButtonWithoutFolderNamesTheButton() {
        ProgramFixture fx;
        fx.start();
        fx.window().show();
        fx.click("btn_Capture3");
        QCOMPARE(fx.platform.dialogs->messages,
                 QStringList{QStringLiteral("スクリーンショット保存フォルダが未指定または存在しません。\n\r["
                                            "指定]ボタンで指定してください。")});
        QVERIFY(fx.platform.clock->sleeps.isEmpty());  // no window was touched
        QCOMPARE(fx.platform.screen->grabs, 0);

        // The refused delay does not outlive its button: the next per-shot capture waits for nothing.
        fx.platform.dialogs->folderAnswers.push_back(fx.pics());
        // The click takes the folder queued above, so the next capture is no longer refused.
        fx.click("btn_Folder");
        cancelOverlay();
        fx.click("btn_Capture");
        // The overlay needs a grab of the screen even when it is then cancelled. This also proves
        // that the capture got past the folder check.
        QCOMPARE(fx.platform.screen->grabs, 1);
        QVERIFY(!fx.platform.clock->sleeps.contains(3000));
    }

    void delayedCaptureCutsTheFreshGrab() {
        ProgramFixture fx;
        fx.writeFolderAndRange(0, 0, 0, 0);
        fx.start();
        fx.window().show();
        QImage changed = fx.platform.screen->desktop;
        changed.fill(QColor(10, 200, 30));
        // The fake clock calls this in place of waiting, so the screen changes exactly during the
        // 10 s delay. A picture cut from an earlier grab would show the old desktop.
        fx.platform.clock->onSleep = [&](int ms) {
            if (ms == 10000) fx.platform.screen->desktop = changed;  // a menu opened during the wait
        };
        selectOnOverlay({5, 6}, {25, 36});
        fx.click("btn_Capture10");
        QVERIFY(fx.platform.clock->sleeps.contains(10000));
        const QString file = onlyPicture(fx, expectedLabel(CaptureTrigger::RegionButton));
        QVERIFY(!file.isEmpty());
        // From (5, 6) to (25, 36) is 20 x 30, cut from the changed screen.
        QCOMPARE(QImage(file).convertToFormat(QImage::Format_RGB32), changed.copy(5, 6, 20, 30));

        // Cancelled after "3秒後に撮影": the next per-shot capture waits for nothing.
        fx.platform.clock->sleeps.clear();
        cancelOverlay();
        fx.click("btn_Capture3");
        QVERIFY(!fx.platform.clock->sleeps.contains(10000));  // nor does the 10 s delay outlive its button
        // Emptied so that the last check sees the waits of the next capture only.
        fx.platform.clock->sleeps.clear();
        cancelOverlay();
        // No hot key is set in this test, so the capture is started directly.
        fx.program->reporter().run([&] { fx.program->pipeline().captureRegion(CaptureTrigger::RegionKey); });
        // One grab for each of the two cancelled rounds, and two for the 10 s capture: one for the
        // overlay and a fresh one after the wait.
        QCOMPARE(fx.platform.screen->grabs, 4);
        QVERIFY(!fx.platform.clock->sleeps.contains(3000));
    }
};

// Supplies main(), which runs the private slots; a slot ending in _data fills the rows for the
// test of the same name. The .moc include has to follow because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(CaptureTriggers)
#include "test_capture_triggers.moc"
