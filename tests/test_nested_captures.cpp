// Captures started while another one waits in the range overlay: each picture keeps its own
// trigger's label and pixels.
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "capture/capture_labels.h"
#include "capture/desktop_image_form.h"
#include "tests/form_fixture.h"
#include "tests/modal_steps.h"

namespace {

constexpr int kF9 = 0x78;

// Runs steps on the overlay once its modal loop is running.
void whenOverlayOpens(std::function<void(TForm2&)> steps) { whenModalOpens<TForm2>(std::move(steps)); }

QString pictureWith(const FormFixture& fx, const QString& label) {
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
        FormFixture fx;
        fx.writeFolderAndRange(3, 4, 50, 60, "Key1Number=10\r\nKey2Number=11\r\nTimerEnabled=1\r\n");
        TForm1& f = fx.start();
        int picturesWhileOpen = -1;
        whenOverlayOpens([&](TForm2& o) {
            f.runHandler([&] { f.Timer1Timer(); });
            fx.platform.hotKeys->press(0, kF9);
            picturesWhileOpen = int(fx.pictureFiles().size());
            o.Image1MouseUp(Qt::LeftButton, 100, 50);
            o.Image1MouseMove(200, 150);
            o.Image1MouseUp(Qt::LeftButton, 200, 150);
        });
        fx.platform.hotKeys->press(0, 0x79);  // F10: the per-shot key

        QCOMPARE(picturesWhileOpen, 2);
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        QCOMPARE(fx.pictureFiles().size(), 3);
        const QImage& desktop = fx.platform.screen->desktop;
        for (const QString& label : {label::kFixedTimer, label::kFixedKey}) {
            const QString path = pictureWith(fx, label);
            QVERIFY2(!path.isEmpty(), qPrintable(label));
            QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), desktop.copy(3, 4, 50, 60));
        }
        const QString perShot = pictureWith(fx, label::kPerShotKey);
        QVERIFY2(!perShot.isEmpty(), qPrintable(fx.pictureFiles().join(u'|')));
        QCOMPARE(QImage(perShot).convertToFormat(QImage::Format_RGB32), desktop.copy(100, 50, 100, 100));
        QCOMPARE(f.lb_PicList->count(), 3);
    }
};

QTEST_MAIN(NestedCaptures)
#include "test_nested_captures.moc"
