// Placing monitors into one desktop picture.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTest>
#include <limits>
#include <optional>

#include "platform/errors.h"
#include "platform/output_layout.h"

namespace {

constexpr int kMin = std::numeric_limits<int>::min();
// The distance from kMin to kMax is 4294967295, which an int cannot hold, so rows using both ends
// need wider arithmetic in the layout.
constexpr int kMax = std::numeric_limits<int>::max();

OutputGeometry output(QPoint position, QSize logicalSize, QSize buffer) {
    return {position, logicalSize, buffer};
}

// Takes the position and size apart here, so rows can give a monitor as one rectangle of x, y,
// width and height.
OutputGeometry output(const QRect& logical, QSize buffer) {
    return output(logical.topLeft(), logical.size(), buffer);
}

// The layout, or the message of its refusal.
struct Outcome {
    // Set exactly when layOutDesktop() returned. The refusal is then empty, so an empty refusal
    // stands for success in the tables.
    std::optional<DesktopLayout> layout;
    QString refusal;
};

// Turns the exception into a value that can be compared with a row. Only PlatformError is caught,
// so any other exception still fails the test.
Outcome layOut(const std::vector<OutputGeometry>& outputs) {
    try {
        return {layOutDesktop(outputs), {}};
    } catch (const PlatformError& error) {
        return {std::nullopt, error.text()};
    }
}

// Width and height come as text because a refused desktop can be wider than an int, as in
// 4305000000. The whole message is compared, so a change of its wording must be made here too.
QString tooLarge(const char* width, const char* height) {
    return QStringLiteral(
               "画面を取り込めません: デスクトップ全体が %1 × %2 ピクセルになり、1 枚の画像の上限（縦横 "
               "32767 "
               "ピクセル）を超えます。モニターの配置を確かめてください。")
        .arg(QLatin1String(width), QLatin1String(height));
}

}  // namespace

class OutputLayout : public QObject {
    Q_OBJECT
  private slots:
    // The lists run in parallel: logical, buffers and targets at one index belong to the same
    // output.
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
        // The desktop's top left corner, (-1280, -200), becomes (0, 0) in the picture. The second
        // output therefore moves to (1280, 200), and its bottom edge, 200 + 1080, gives the height
        // of 1280.
        QTest::newRow("negative left and top")
            << QList<QRect>{{-1280, -200, 1280, 1024}, {0, 0, 1920, 1080}}
            << QList<QSize>{{1280, 1024}, {1920, 1080}} << QSize(3200, 1280) << 1.0
            << QList<QRect>{{0, 0, 1280, 1024}, {1280, 200, 1920, 1080}};
        QTest::newRow("gap between outputs")
            << QList<QRect>{{0, 0, 800, 600}, {1000, 100, 800, 600}} << QList<QSize>{{800, 600}, {800, 600}}
            << QSize(1800, 700) << 1.0 << QList<QRect>{{0, 0, 800, 600}, {1000, 100, 800, 600}};
        // Targets keep the order of the outputs given, not their order on the desktop.
        QTest::newRow("vertical stack") << QList<QRect>{{0, 1080, 1920, 1080}, {0, 0, 1920, 1080}}
                                        << QList<QSize>{{1920, 1080}, {1920, 1080}} << QSize(1920, 2160)
                                        << 1.0 << QList<QRect>{{0, 1080, 1920, 1080}, {0, 0, 1920, 1080}};
        QTest::newRow("scale 2 keeps every physical pixel")
            << QList<QRect>{{0, 0, 960, 540}} << QList<QSize>{{1920, 1080}} << QSize(1920, 1080) << 2.0
            << QList<QRect>{{0, 0, 1920, 1080}};
        // The largest ratio of buffer to logical size, 1920 / 960 = 2, applies to the whole
        // desktop. The width is (960 + 1280) × 2 = 4480, and the second output grows to 2560 ×
        // 1440.
        QTest::newRow("mixed scales: the scale-1 output is enlarged")
            << QList<QRect>{{0, 0, 960, 540}, {960, 0, 1280, 720}} << QList<QSize>{{1920, 1080}, {1280, 720}}
            << QSize(4480, 1440) << 2.0 << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
        // The scale must not depend on which output comes first. The left edge is -960 here, so
        // the output at 0 lands at 960 × 2 = 1920.
        QTest::newRow("mixed scales, the larger one second and left of the first")
            << QList<QRect>{{0, 0, 1280, 720}, {-960, 0, 960, 540}} << QList<QSize>{{1280, 720}, {1920, 1080}}
            << QSize(4480, 1440) << 2.0 << QList<QRect>{{1920, 0, 2560, 1440}, {0, 0, 1920, 1080}};
        QTest::newRow("fractional scale 1.5")
            << QList<QRect>{{0, 0, 1280, 720}, {1280, 0, 1280, 720}}
            << QList<QSize>{{1920, 1080}, {1280, 720}} << QSize(3840, 1080) << 1.5
            << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
        // The shared edge is 1536 × 1.25 = 1920. The right edge is 2902 × 1.25 = 3627.5, rounded
        // to 3628, which leaves 3628 - 1920 = 1708 for the second output, with no gap or overlap
        // between them.
        QTest::newRow("scale 1.25: a shared edge rounds the same way for both outputs")
            << QList<QRect>{{0, 0, 1536, 864}, {1536, 0, 1366, 768}}
            << QList<QSize>{{1920, 1080}, {1366, 768}} << QSize(3628, 1080) << 1.25
            << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1708, 960}};
        // The skipped output does not stretch the desktop, so (100, 50) becomes the origin. It
        // still gets a null target, which keeps the indexes in step with the input.
        QTest::newRow("an output without a size is left out")
            << QList<QRect>{{0, 0, 0, 0}, {100, 50, 800, 600}} << QList<QSize>{{640, 480}, {800, 600}}
            << QSize(800, 600) << 1.0 << QList<QRect>{QRect(), {0, 0, 800, 600}};
        // Without a buffer the second output adds nothing to the width, which stays 800 instead of
        // 1600.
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
        for (qsizetype i = 0; i < logical.size(); ++i) outputs.push_back(output(logical[i], buffers[i]));

        const DesktopLayout layout = layOutDesktop(outputs);
        QCOMPARE(layout.size, size);
        // QCOMPARE allows a tiny relative difference between doubles, so a scale got by division
        // need not match to the last bit.
        QCOMPARE(layout.scale, scale);
        QCOMPARE(QList<QRect>(layout.targets.begin(), layout.targets.end()), targets);
        // Null targets belong to outputs left out. Every other one must lie wholly inside the
        // picture it is drawn into.
        for (const QRect& target : layout.targets)
            if (!target.isNull()) QVERIFY(QRect(QPoint(0, 0), layout.size).contains(target));
    }

    // Positions and sizes a compositor could send: anywhere in 32 bits. Where the desktop fits in
    // one picture every output is placed exactly; where not, the layout is refused with a message.
    void hostileLayouts_data() {
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QList<QSize>>("buffers");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QRect>>("targets");
        // An empty refusal means that the row expects a layout; otherwise size and targets are not
        // looked at.
        QTest::addColumn<QString>("refusal");

        // The right edge is (1434999999 + 1) × 3 = 4305000000, more than even an unsigned 32-bit
        // number holds. The message must show the true width.
        QTest::newRow("far apart at scale 3")
            << QList<QPoint>{{0, 0}, {1000000000, 0}, {1434999999, 0}} << QList<QSize>{{1, 1}, {1, 1}, {1, 1}}
            << QList<QSize>{{3, 3}, {3, 3}, {3, 3}} << QSize() << QList<QRect>{}
            << tooLarge("4305000000", "3");
        QTest::newRow("at both ends of the int range")
            << QList<QPoint>{{kMin, kMin}, {kMax - 1, kMax - 1}} << QList<QSize>{{1, 1}, {1, 1}}
            << QList<QSize>{{1, 1}, {1, 1}} << QSize() << QList<QRect>{}
            << tooLarge("4294967295", "4294967295");
        QTest::newRow("one pixel wider than a picture may be")
            << QList<QPoint>{{-20000, 0}, {12768, 0}} << QList<QSize>{{1, 1}, {1, 1}}
            << QList<QSize>{{1, 1}, {1, 1}} << QSize() << QList<QRect>{} << tooLarge("32769", "1");
        QTest::newRow("a huge scale")
            << QList<QPoint>{{0, 0}} << QList<QSize>{{1, 1}} << QList<QSize>{{kMax, kMax}} << QSize()
            << QList<QRect>{} << tooLarge("2147483647", "2147483647");
        // The first output sets the scale to 10000, so the far one ends at 101 × 10000 = 1010000.
        QTest::newRow("a huge scale enlarges a far output beyond a picture")
            << QList<QPoint>{{0, 0}, {100, 0}} << QList<QSize>{{1, 1}, {1, 1}}
            << QList<QSize>{{10000, 10000}, {1, 1}} << QSize() << QList<QRect>{}
            << tooLarge("1010000", "10000");
        // The width is 30000 + 2767 = 32767, exactly the limit, and must be accepted. Only the
        // extent counts, not how far from zero the desktop lies.
        QTest::newRow("the largest picture")
            << QList<QPoint>{{kMin, 5}, {kMin + 30000, 5}} << QList<QSize>{{30000, 32767}, {2767, 100}}
            << QList<QSize>{{30000, 32767}, {2767, 100}} << QSize(32767, 32767)
            << QList<QRect>{{0, 0, 30000, 32767}, {30000, 0, 2767, 100}} << QString();
        QTest::newRow("at the lowest corner of the int range")
            << QList<QPoint>{{kMin, kMin}, {kMin + 1920, kMin}} << QList<QSize>{{1920, 1080}, {1280, 720}}
            << QList<QSize>{{1920, 1080}, {1280, 720}} << QSize(3200, 1080)
            << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 720}} << QString();
        // The right edge, kMax - 1919 + 1920, is one past the largest int, although the position
        // and the size both fit.
        QTest::newRow("ending at the highest corner of the int range")
            << QList<QPoint>{{kMax - 1919, kMax - 1079}} << QList<QSize>{{1920, 1080}}
            << QList<QSize>{{3840, 2160}} << QSize(3840, 2160) << QList<QRect>{{0, 0, 3840, 2160}}
            << QString();
        // The scale falls far below 1, to 1 / kMax. The desktop spans 2 × kMax each way and
        // shrinks to 2 × 2 pixels, one for each output.
        QTest::newRow("sizes at the int limit, captured small")
            << QList<QPoint>{{0, 0}, {kMax, kMax}} << QList<QSize>{{kMax, kMax}, {kMax, kMax}}
            << QList<QSize>{{1, 1}, {1, 1}} << QSize(2, 2) << QList<QRect>{{0, 0, 1, 1}, {1, 1, 1, 1}}
            << QString();
        // The first output must be dropped before the origin is worked out; its position at kMin
        // would otherwise push the second far from (0, 0).
        QTest::newRow("negative sizes are left out")
            << QList<QPoint>{{kMin, kMin}, {10, 10}} << QList<QSize>{{-5, kMax}, {800, 600}}
            << QList<QSize>{{kMax, -1}, {800, 600}} << QSize(800, 600)
            << QList<QRect>{QRect(), {0, 0, 800, 600}} << QString();
    }
    void hostileLayouts() {
        QFETCH(QList<QPoint>, positions);
        QFETCH(QList<QSize>, sizes);
        QFETCH(QList<QSize>, buffers);
        QFETCH(QSize, size);
        QFETCH(QList<QRect>, targets);
        QFETCH(QString, refusal);
        std::vector<OutputGeometry> outputs;
        for (qsizetype i = 0; i < positions.size(); ++i)
            outputs.push_back(output(positions[i], sizes[i], buffers[i]));

        const Outcome outcome = layOut(outputs);
        // Compared first, so that an unexpected refusal shows its text in the failure.
        QCOMPARE(outcome.refusal, refusal);
        if (!refusal.isEmpty()) return;
        QVERIFY(outcome.layout.has_value());
        const DesktopLayout& layout = *outcome.layout;
        QCOMPARE(layout.size, size);
        QCOMPARE(QList<QRect>(layout.targets.begin(), layout.targets.end()), targets);
        for (const QRect& target : layout.targets)
            if (!target.isNull()) QVERIFY(QRect(QPoint(0, 0), layout.size).contains(target));
    }

    // A range picked in logical coordinates lands on the same picture pixels the output was drawn to;
    // the part of a range off the desktop has no pixels.
    void mapsLogicalRangesIntoThePicture() {
        // The first output sets the scale to 2. The desktop is 2240 × 820 in logical units, so the
        // picture is 4480 × 1640.
        const DesktopLayout layout = layOutDesktop(
            {output(QRect(-960, -100, 960, 540), {1920, 1080}), output(QRect(0, 0, 1280, 720), {1280, 720})});
        QCOMPARE(layout.origin, QPoint(-960, -100));
        QCOMPARE(toPicture(layout, QRect(-960, -100, 10, 10)), QRect(0, 0, 20, 20));
        // The corner (0, 0) is 960 right of and 100 below the origin, so it maps to (1920, 200),
        // just where the second output was drawn.
        QCOMPARE(toPicture(layout, QRect(0, 0, 1280, 720)), layout.targets[1]);
        // A QRect made from two points includes both corners. This one is 2^32 wide, too much for
        // width() to give as an int, so the mapping must go by its edges and then cut to the
        // picture.
        QCOMPARE(toPicture(layout, QRect(QPoint(kMin, kMin), QPoint(kMax, kMax))),
                 QRect(QPoint(0, 0), layout.size));
        // The left edge lies 40 before the desktop and is cut to 0, and the right is cut to 4480.
        // Rows 0 to 9 are ten rows, 100 below the origin, so they start at 200 and are 20 high.
        QCOMPARE(toPicture(layout, QRect(QPoint(-1000, 0), QPoint(kMax, 9))), QRect(0, 200, 4480, 20));
        // A range wholly outside must come out empty, not as a strip along the nearest edge.
        QVERIFY(toPicture(layout, QRect(QPoint(kMax - 9, kMax - 9), QPoint(kMax, kMax))).isEmpty());
    }
};

QTEST_MAIN(OutputLayout)
#include "test_output_layout.moc"
