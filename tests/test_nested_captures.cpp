// Captures started while another one waits in the range overlay: each picture keeps its own
// trigger's label and pixels.
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "capture/capture_trigger.h"
#include "capture/range_overlay.h"
#include "tests/capture_labels.h"
#include "tests/modal_steps.h"
#include "tests/program_fixture.h"

namespace {

constexpr Qt::Key kF9 = Qt::Key_F9, kF10 = Qt::Key_F10;

QString pictureWith(const ProgramFixture& fx, const QString& label) {
    for (const QString& name : fx.pictureFiles())
        if (name.contains(label)) return QDir(fx.pics()).filePath(name);
    return {};
}

}  // namespace

class NestedCaptures : public QObject {
    Q_OBJECT
  private slots:
    // The per-shot key opens the overlay; a timer tick and the fixed-range key capture while it
    // is open; then a rectangle is chosen. Three pictures, each under its own label.
    void tickAndHotKeyWhileTheOverlayIsOpen() {
        ProgramFixture fx;
        fx.writeFolderAndRange(3, 4, 50, 60, "Key1Number=10\r\nKey2Number=11\r\nTimerEnabled=1\r\n");
        Program& program = fx.start();
        int picturesWhileOpen = -1;
        whenModalOpens<RangeOverlay>([&](RangeOverlay& o) {
            program.reporter().run([&] { program.timedCapture().tick(); });
            fx.platform.hotKeys->press(Qt::NoModifier, kF9);
            picturesWhileOpen = int(fx.pictureFiles().size());
            o.pointerReleased(Qt::LeftButton, {100, 50});
            o.pointerMoved({200, 150});
            o.pointerReleased(Qt::LeftButton, {200, 150});
        });
        fx.platform.hotKeys->press(Qt::NoModifier, kF10);  // the per-shot key

        QCOMPARE(picturesWhileOpen, 2);
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        QCOMPARE(fx.pictureFiles().size(), 3);
        const QImage& desktop = fx.platform.screen->desktop;
        for (const CaptureTrigger trigger : {CaptureTrigger::FixedTimer, CaptureTrigger::FixedKey}) {
            const QString path = pictureWith(fx, expectedLabel(trigger));
            QVERIFY2(!path.isEmpty(), qPrintable(expectedLabel(trigger)));
            QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), desktop.copy(3, 4, 50, 60));
        }
        const QString perShot = pictureWith(fx, expectedLabel(CaptureTrigger::RegionKey));
        QVERIFY2(!perShot.isEmpty(), qPrintable(fx.pictureFiles().join(u'|')));
        QCOMPARE(QImage(perShot).convertToFormat(QImage::Format_RGB32), desktop.copy(100, 50, 100, 100));
        QCOMPARE(fx.control<QListWidget>("lb_PicList")->count(), 3);
    }
};

QTEST_MAIN(NestedCaptures)
#include "test_nested_captures.moc"
