// Placing monitors into one desktop picture.
#include <QList>
#include <QRect>
#include <QSize>
#include <QTest>

#include "platform/output_layout.h"

class OutputLayout : public QObject {
    Q_OBJECT
  private slots:
    void placesOutputs_data() {
        QTest::addColumn<QList<QRect>>("logical");
        QTest::addColumn<QList<QSize>>("buffers");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QList<QRect>>("targets");

        QTest::newRow("one output") << QList<QRect>{{0, 0, 1920, 1080}} << QList<QSize>{{1920, 1080}}
                                    << QSize(1920, 1080) << 1.0 << QList<QRect>{{0, 0, 1920, 1080}};
        QTest::newRow("two side by side, lower one leaves black below")
            << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 720}}
            << QList<QSize>{{1920, 1080}, {1280, 720}} << QSize(3200, 1080) << 1.0
            << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 720}};
        QTest::newRow("negative left and top")
            << QList<QRect>{{-1280, -200, 1280, 1024}, {0, 0, 1920, 1080}}
            << QList<QSize>{{1280, 1024}, {1920, 1080}} << QSize(3200, 1280) << 1.0
            << QList<QRect>{{0, 0, 1280, 1024}, {1280, 200, 1920, 1080}};
        QTest::newRow("gap between outputs")
            << QList<QRect>{{0, 0, 800, 600}, {1000, 100, 800, 600}} << QList<QSize>{{800, 600}, {800, 600}}
            << QSize(1800, 700) << 1.0 << QList<QRect>{{0, 0, 800, 600}, {1000, 100, 800, 600}};
        QTest::newRow("vertical stack") << QList<QRect>{{0, 1080, 1920, 1080}, {0, 0, 1920, 1080}}
                                        << QList<QSize>{{1920, 1080}, {1920, 1080}} << QSize(1920, 2160)
                                        << 1.0 << QList<QRect>{{0, 1080, 1920, 1080}, {0, 0, 1920, 1080}};
        QTest::newRow("scale 2 keeps every physical pixel")
            << QList<QRect>{{0, 0, 960, 540}} << QList<QSize>{{1920, 1080}} << QSize(1920, 1080) << 2.0
            << QList<QRect>{{0, 0, 1920, 1080}};
        QTest::newRow("mixed scales: the scale-1 output is enlarged")
            << QList<QRect>{{0, 0, 960, 540}, {960, 0, 1280, 720}} << QList<QSize>{{1920, 1080}, {1280, 720}}
            << QSize(4480, 1440) << 2.0 << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
        QTest::newRow("mixed scales, the larger one second and left of the first")
            << QList<QRect>{{0, 0, 1280, 720}, {-960, 0, 960, 540}} << QList<QSize>{{1280, 720}, {1920, 1080}}
            << QSize(4480, 1440) << 2.0 << QList<QRect>{{1920, 0, 2560, 1440}, {0, 0, 1920, 1080}};
        QTest::newRow("fractional scale 1.5")
            << QList<QRect>{{0, 0, 1280, 720}, {1280, 0, 1280, 720}}
            << QList<QSize>{{1920, 1080}, {1280, 720}} << QSize(3840, 1080) << 1.5
            << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
        QTest::newRow("scale 1.25: a shared edge rounds the same way for both outputs")
            << QList<QRect>{{0, 0, 1536, 864}, {1536, 0, 1366, 768}}
            << QList<QSize>{{1920, 1080}, {1366, 768}} << QSize(3628, 1080) << 1.25
            << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1708, 960}};
        QTest::newRow("an output without a size is left out")
            << QList<QRect>{{0, 0, 0, 0}, {100, 50, 800, 600}} << QList<QSize>{{640, 480}, {800, 600}}
            << QSize(800, 600) << 1.0 << QList<QRect>{QRect(), {0, 0, 800, 600}};
        QTest::newRow("an output with no captured picture is left out")
            << QList<QRect>{{0, 0, 800, 600}, {800, 0, 800, 600}} << QList<QSize>{{800, 600}, QSize()}
            << QSize(800, 600) << 1.0 << QList<QRect>{{0, 0, 800, 600}, QRect()};
        QTest::newRow("no outputs") << QList<QRect>{} << QList<QSize>{} << QSize() << 1.0 << QList<QRect>{};
    }
    void placesOutputs() {
        QFETCH(QList<QRect>, logical);
        QFETCH(QList<QSize>, buffers);
        QFETCH(QSize, size);
        QFETCH(double, scale);
        QFETCH(QList<QRect>, targets);
        std::vector<OutputGeometry> outputs;
        for (qsizetype i = 0; i < logical.size(); ++i) outputs.push_back({logical[i], buffers[i]});

        const DesktopLayout layout = layOutDesktop(outputs);
        QCOMPARE(layout.size, size);
        QCOMPARE(layout.scale, scale);
        QCOMPARE(QList<QRect>(layout.targets.begin(), layout.targets.end()), targets);
        for (const QRect& target : layout.targets)
            if (!target.isNull()) QVERIFY(QRect(QPoint(0, 0), layout.size).contains(target));
    }

    // A range picked in logical coordinates lands on the same picture pixels the output was drawn to.
    void mapsLogicalRangesIntoThePicture() {
        const DesktopLayout layout =
            layOutDesktop({{{-960, -100, 960, 540}, {1920, 1080}}, {{0, 0, 1280, 720}, {1280, 720}}});
        QCOMPARE(layout.origin, QPoint(-960, -100));
        QCOMPARE(toPicture(layout, QRect(-960, -100, 10, 10)), QRect(0, 0, 20, 20));
        QCOMPARE(toPicture(layout, QRect(0, 0, 1280, 720)), layout.targets[1]);
    }
};

QTEST_MAIN(OutputLayout)
#include "test_output_layout.moc"
