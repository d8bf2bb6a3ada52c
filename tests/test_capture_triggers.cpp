// Hot keys, the range overlay, the per-shot capture and the delayed buttons, on fakes.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "app/ini_file.h"
#include "capture/capture_labels.h"
#include "capture/desktop_image_form.h"
#include "tests/form_fixture.h"
#include "tests/modal_steps.h"

namespace {

const QString kEqualKeys = QStringLiteral(
    "固定範囲用と毎回範囲用のキーが同じです。\n\r\n\r特に理由が無ければ異なるキーにすることをオススメします"
    "。");
constexpr int kF9 = 0x78;

// Runs steps on the overlay once its modal loop is running.
void whenOverlayOpens(std::function<void(TForm2&)> steps) { whenModalOpens<TForm2>(std::move(steps)); }

void selectOnOverlay(QPoint a, QPoint b) {
    whenOverlayOpens([a, b](TForm2& o) {
        o.Image1MouseUp(Qt::LeftButton, a.x(), a.y());
        o.Image1MouseMove(b.x(), b.y());
        o.Image1MouseUp(Qt::LeftButton, b.x() + 7, b.y() + 7);  // the last move counts, not the release
    });
}

void cancelOverlay() {
    whenOverlayOpens([](TForm2& o) {
        o.Image1MouseUp(Qt::LeftButton, 10, 10);
        QTest::keyClick(&o, Qt::Key_Escape);
    });
}

QString onlyPicture(const FormFixture& fx, const QString& labelText) {
    const QStringList files = fx.pictureFiles();
    if (files.size() != 1 || !files.first().contains(labelText)) return {};
    return QDir(fx.pics()).filePath(files.first());
}

}  // namespace

class CaptureTriggers : public QObject {
    Q_OBJECT
  private slots:
    void registersBothPairsAtStartUp() {
        FormFixture fx;
        fx.writeSettings("Key1Number=10\r\nKey1AddNumber=0\r\nKey2Number=10\r\nKey2AddNumber=2\r\n");
        TForm1& f = fx.start();
        QVERIFY(fx.platform.hotKeys->isActive(0, kF9));
        QVERIFY(fx.platform.hotKeys->isActive(2, kF9));
        QVERIFY(f.RegistHotKeyID1 != 0);
        QVERIFY(f.RegistHotKeyID2 != 0);
        QVERIFY(f.RegistHotKeyID1 != f.RegistHotKeyID2);
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        fx.form.reset();  // the window goes: both chords are released
        QVERIFY(fx.platform.hotKeys->active.isEmpty());
    }

    void equalChordsWarnAfterEachRegistration() {
        FormFixture fx;
        fx.writeSettings("Key1Number=10\r\nKey2Number=10\r\n");
        TForm1& f = fx.start();
        QCOMPARE(fx.platform.dialogs->messages, (QStringList{kEqualKeys, kEqualKeys}));
        QCOMPARE(fx.platform.hotKeys->active.size(), 1);  // the first registration keeps the chord
        QCOMPARE(fx.platform.hotKeys->active.first().id, f.RegistHotKeyID1);
        QVERIFY(f.RegistHotKeyID2 != 0);  // the id is kept although the chord was not had
    }

    void keyIndexZeroOrNoneRegistersNothing_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("both none") << QByteArray();
        QTest::newRow("index 0, equal modifiers") << QByteArray("Key1AddNumber=1\r\nKey2AddNumber=1\r\n");
        QTest::newRow("key out of range") << QByteArray("Key1Number=40\r\nKey2Number=-3\r\n");
    }
    void keyIndexZeroOrNoneRegistersNothing() {
        QFETCH(QByteArray, stored);
        FormFixture fx;
        fx.writeSettings(stored);
        TForm1& f = fx.start();
        QVERIFY(fx.platform.hotKeys->active.isEmpty());
        QCOMPARE(f.RegistHotKeyID1, 0);
        QCOMPARE(f.RegistHotKeyID2, 0);
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        fx.form.reset();
        QCOMPARE(fx.platform.hotKeys->unregisterCalls, 0);
    }

    void changingAPairReregistersOnlyThatPair() {
        FormFixture fx;
        fx.writeSettings("Key1Number=10\r\nKey2Number=2\r\nKey2AddNumber=3\r\n");
        TForm1& f = fx.start();
        const int id2 = f.RegistHotKeyID2;
        f.cb_KeyAdd1->setCurrentIndex(2);  // Ctl
        f.cb_KeyAdd1Change();
        QVERIFY(!fx.platform.hotKeys->isActive(0, kF9));
        QVERIFY(fx.platform.hotKeys->isActive(2, kF9));
        QVERIFY(fx.platform.hotKeys->isActive(1, 0x70));  // Alt + F1 untouched
        QCOMPARE(f.RegistHotKeyID2, id2);
        const IniFile ini(fx.settingsPath());
        QCOMPARE(ini.readInteger("System", "Key1AddNumber", -1), 2);
        QCOMPARE(ini.readInteger("System", "Key1Number", -1), 10);

        f.cb_Key1->setCurrentIndex(0);
        f.cb_KeyAdd1Change();
        QCOMPARE(f.RegistHotKeyID1, 0);
        QVERIFY(!fx.platform.hotKeys->isActive(2, kF9));
        const int calls = fx.platform.hotKeys->unregisterCalls;
        f.cb_KeyAdd1Change();
        QCOMPARE(fx.platform.hotKeys->unregisterCalls, calls);  // nothing left to release
    }

    void chordHeldByAnotherProgramIsReportedOnce() {
        FormFixture fx;
        fx.platform.hotKeys->taken.append({0, 2, 0x2C});
        fx.writeSettings("Key1Number=28\r\nKey1AddNumber=2\r\n");
        fx.start();
        QCOMPARE(fx.platform.dialogs->messages.size(), 1);
        QVERIFY(fx.platform.dialogs->messages.first().contains(QStringLiteral("「Ctl + PrtSc」")));
    }

    void hotKeysStartTheirCaptures() {
        FormFixture fx;
        fx.writeFolderAndRange(3, 4, 50, 60, "Key1Number=10\r\nKey2Number=11\r\n");
        TForm1& f = fx.start();
        fx.platform.hotKeys->press(0, kF9);
        const QString fixed = onlyPicture(fx, label::kFixedKey);
        QVERIFY(!fixed.isEmpty());
        QCOMPARE(QImage(fixed).convertToFormat(QImage::Format_RGB32),
                 fx.platform.screen->desktop.copy(3, 4, 50, 60));
        QFile::remove(fixed);

        selectOnOverlay({200, 150}, {100, 50});  // bottom-right first
        fx.platform.hotKeys->press(0, 0x79);
        const QString perShot = onlyPicture(fx, label::kPerShotKey);
        QVERIFY(!perShot.isEmpty());
        QCOMPARE(QImage(perShot).convertToFormat(QImage::Format_RGB32),
                 fx.platform.screen->desktop.copy(100, 50, 100, 100));
        QCOMPARE(f.lbl_X->text(), QStringLiteral("3"));  // the fixed range is untouched
        f.WMHotKey(12345);                               // an id of nobody
        QCOMPARE(fx.pictureFiles().size(), 1);
    }

    void overlaySelectionStateMachine() {
        QImage desktop(200, 120, QImage::Format_RGB32);
        desktop.fill(QColor(128, 128, 128));
        for (int x = 0; x < 200; x += 3) desktop.setPixel(x, x % 120, qRgb(255, 255, 255));
        TForm2 o(desktop);
        QCOMPARE(o.geometry(), QRect(0, 0, 200, 120));
        o.Image1MouseMove(50, 50);  // before the first corner: nothing drawn
        QCOMPARE(o.picture(), desktop);
        o.Image1MouseUp(Qt::RightButton, 10, 10);
        o.Image1MouseUp(Qt::MiddleButton, 10, 10);
        QTest::keyClick(&o, Qt::Key_A);
        QVERIFY(!o.selecting());
        o.Image1MouseUp(Qt::LeftButton, 20, 30);
        QVERIFY(o.selecting());
        QCOMPARE(o.picture(), desktop);
        o.Image1MouseMove(120, 90);
        QVERIFY(o.picture() != desktop);                           // the band is in the picture
        QCOMPARE(o.picture().pixel(20, 30), qRgb(128, 127, 127));  // not (red xor grey)
        o.Image1MouseUp(Qt::RightButton, 5, 5);
        QVERIFY(o.selecting());
        o.Image1MouseMove(150, 100);
        o.Image1MouseUp(Qt::LeftButton, 1, 1);
        QCOMPARE(o.result(), int(QDialog::Accepted));
        QCOMPARE(o.picture(), desktop);  // every band drawn was drawn again
        QCOMPARE(o.FCaptureRect.left, 20);
        QCOMPARE(o.FCaptureRect.top, 30);
        QCOMPARE(o.FCaptureRect.right, 150);
        QCOMPARE(o.FCaptureRect.bottom, 100);

        TForm2 cancelled(desktop);
        cancelled.Image1MouseUp(Qt::LeftButton, 5, 5);
        QTest::keyClick(&cancelled, Qt::Key_Escape);
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
    }

    void normalisation_data() {
        QTest::addColumn<QRect>("clicked");  // (x1, y1) to (x2, y2) as left/top/right/bottom
        QTest::addColumn<QRect>("range");    // left, top, width, height
        QTest::newRow("top-left first")
            << QRect(QPoint(100, 50), QPoint(300, 200)) << QRect(100, 50, 200, 150);
        QTest::newRow("bottom-right first")
            << QRect(QPoint(300, 200), QPoint(100, 50)) << QRect(100, 50, 200, 150);
        QTest::newRow("bottom-left first")
            << QRect(QPoint(100, 200), QPoint(300, 50)) << QRect(100, 50, 200, 150);
        QTest::newRow("one point") << QRect(QPoint(7, 9), QPoint(7, 9)) << QRect(7, 9, 0, 0);
    }
    void normalisation() {
        QFETCH(QRect, clicked);
        QFETCH(QRect, range);
        // QRect's right/bottom hold the second point here, not a size.
        const CaptureRect r = normalised({clicked.left(), clicked.top(), clicked.right(), clicked.bottom()});
        QCOMPARE(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), range);
    }

    void setRectStoresTheClickedRange() {
        FormFixture fx;
        fx.writeSettings("X=1\r\nY=2\r\nW=3\r\nH=4\r\n");
        TForm1& f = fx.start();
        f.show();
        cancelOverlay();
        f.btn_SetRectClick();
        QCOMPARE(f.lbl_W->text(), QStringLiteral("3"));  // Esc keeps the old range
        QVERIFY(f.isVisible());

        selectOnOverlay({100, 50}, {300, 200});
        f.btn_SetRectClick();
        QCOMPARE(f.iCapLeft, 100);
        QCOMPARE(f.iCapTop, 50);
        QCOMPARE(f.iCapWidth, 200);
        QCOMPARE(f.iCapHeight, 150);
        QCOMPARE(f.lbl_H->text(), QStringLiteral("150"));
        const IniFile ini(fx.settingsPath());
        QCOMPARE(ini.readInteger("System", "X", 0), 100);
        QCOMPARE(ini.readInteger("System", "Y", 0), 50);
        QCOMPARE(ini.readInteger("System", "W", 0), 200);
        QCOMPARE(ini.readInteger("System", "H", 0), 150);
        QVERIFY(f.isVisible());
        QVERIFY(!f.isMinimized());
    }

    void perShotButtonCancelAndEmptySelection() {
        FormFixture fx;
        fx.writeFolderAndRange(0, 0, 0, 0, "ToClipboard2Enabled=1\r\n");
        TForm1& f = fx.start();
        f.show();
        QFile(QDir(fx.pics()).filePath("old.png")).open(QIODevice::WriteOnly);

        cancelOverlay();
        f.btn_CaptureClick();
        QCOMPARE(fx.pictureFiles(), QStringList{"old.png"});
        QCOMPARE(f.lb_PicList->count(), 1);  // the list is refreshed after a cancel too
        QVERIFY(!f.blPlaySound);
        QVERIFY(f.isVisible());

        selectOnOverlay({40, 40}, {40, 40});  // two clicks at one point
        f.btn_CaptureClick();
        QCOMPARE(fx.pictureFiles(), QStringList{"old.png"});
        QVERIFY(fx.platform.clipboard->images.isEmpty());

        selectOnOverlay({10, 20}, {30, 60});
        f.btn_CaptureClick();
        const QStringList made = fx.pictureFiles().filter(label::kPerShotButton);
        QCOMPARE(made.size(), 1);
        QCOMPARE(fx.platform.clipboard->images.size(), 1);
        QCOMPARE(fx.platform.clipboard->images.first(), fx.platform.screen->desktop.copy(10, 20, 20, 40));
        QVERIFY(f.isVisible());
    }

    void perShotButtonWithoutFolderNamesTheButton() {
        FormFixture fx;
        TForm1& f = fx.start();
        f.show();
        f.btn_Capture3Click();
        QCOMPARE(fx.platform.dialogs->messages,
                 QStringList{QStringLiteral("スクリーンショット保存フォルダが未指定または存在しません。\n\r["
                                            "指定]ボタンで指定してください。")});
        QCOMPARE(f.intCaptureTimer, 0);
        QVERIFY(fx.platform.clock->sleeps.isEmpty());  // no window was touched
        QCOMPARE(fx.platform.screen->grabs, 0);
    }

    void delayedCaptureCutsTheFreshGrab() {
        FormFixture fx;
        fx.writeFolderAndRange(0, 0, 0, 0);
        TForm1& f = fx.start();
        f.show();
        QImage changed = fx.platform.screen->desktop;
        changed.fill(QColor(10, 200, 30));
        fx.platform.clock->onSleep = [&](int ms) {
            if (ms == 10000) fx.platform.screen->desktop = changed;  // a menu opened during the wait
        };
        selectOnOverlay({5, 6}, {25, 36});
        f.btn_Capture10Click();
        QVERIFY(fx.platform.clock->sleeps.contains(10000));
        QCOMPARE(f.intCaptureTimer, 0);
        const QString file = onlyPicture(fx, label::kPerShotButton);
        QVERIFY(!file.isEmpty());
        QCOMPARE(QImage(file).convertToFormat(QImage::Format_RGB32), changed.copy(5, 6, 20, 30));

        // Cancelled after "3秒後に撮影": the next per-shot capture waits for nothing.
        cancelOverlay();
        f.btn_Capture3Click();
        QCOMPARE(f.intCaptureTimer, 0);
        fx.platform.clock->sleeps.clear();
        cancelOverlay();
        f.tTxtScshoType = label::kPerShotKey;
        f.CropCapSave();
        QVERIFY(!fx.platform.clock->sleeps.contains(3000));
    }
};

QTEST_MAIN(CaptureTriggers)
#include "test_capture_triggers.moc"
