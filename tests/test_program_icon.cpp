// The pictures compiled into the program reach the window: its icon at every installed size and the
// yellow folder of the open-folder button.
#include <QPushButton>
#include <QTest>

#include "tests/program_fixture.h"

class ProgramIconTest : public QObject {
    Q_OBJECT
  private slots:
    void theWindowShowsTheProgramIconAtEverySize() {
        ProgramFixture fx;
        fx.start();
        const QIcon icon = fx.window().windowIcon();
        QVERIFY(!icon.isNull());
        for (const int size : {16, 32, 48, 256}) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
            const QImage image = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            // Drawn, not blank: the centre is opaque.
            QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
        }
    }

    void theOpenFolderButtonShowsAYellowFolder() {
        ProgramFixture fx;
        fx.start();
        const auto* button = fx.control<QPushButton>("btn_OpenFolder");
        const QImage glyph = button->icon().pixmap(QSize(18, 18)).toImage();
        QCOMPARE(glyph.size(), QSize(18, 18));
        QVERIFY(button->text().isEmpty());
        int yellow = 0;
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x) {
                const QColor c = glyph.pixelColor(x, y);
                if (c.alpha() == 255 && c.hue() >= 35 && c.hue() <= 55 && c.saturation() > 120) ++yellow;
            }
        QVERIFY2(yellow > 18 * 18 / 3, qPrintable(QString::number(yellow)));
    }
};

QTEST_MAIN(ProgramIconTest)
#include "test_program_icon.moc"
