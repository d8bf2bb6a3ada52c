// How the rows of a picture are shared between the two threads of the PNG encoder, on simulated
// time: every row is compressed exactly once, strips follow on from each thread's end, and the two
// threads finish close together however the work is spread over the picture.
#include <QTest>
#include <algorithm>
#include <functional>
#include <vector>

#include "capture/strip_schedule.h"

namespace {

using End = StripSchedule::End;
using RowCost = std::function<double(int row)>;  // nanoseconds per byte of that row

struct Run {
    std::vector<StripSchedule::Rows> top, bottom;  // in the order claimed
    double topDone = 0, bottomDone = 0;
};

// Two simulated threads; the one whose clock is behind acts next. The bottom thread starts
// bottomDelayNs late, as a helper thread does.
Run simulate(int rowCount, std::size_t lineBytes, std::size_t stripBytes, const RowCost& cost,
             double bottomDelayNs = 0) {
    StripSchedule schedule(rowCount, lineBytes, stripBytes);
    Run run;
    double clock[2] = {0, bottomDelayNs};
    bool active[2] = {true, true}, working[2] = {false, false};
    while (active[0] || active[1]) {
        // A thread reports its strip done when its clock gets there, then asks for the next.
        const int t = !active[1] || (active[0] && clock[0] <= clock[1]) ? 0 : 1;
        const End end = t == 0 ? End::Top : End::Bottom;
        if (working[t]) schedule.finished(end, clock[t]);
        const auto rows = schedule.claim(end, clock[t]);
        working[t] = rows.has_value();
        if (!rows) {
            active[t] = false;
            continue;
        }
        for (int y = rows->first; y < rows->end; ++y) clock[t] += cost(y) * double(lineBytes);
        (t == 0 ? run.top : run.bottom).push_back(*rows);
        (t == 0 ? run.topDone : run.bottomDone) = clock[t];
    }
    return run;
}

double totalCost(int rowCount, std::size_t lineBytes, const RowCost& cost) {
    double sum = 0;
    for (int y = 0; y < rowCount; ++y) sum += cost(y) * double(lineBytes);
    return sum;
}

}  // namespace

Q_DECLARE_METATYPE(RowCost)

class StripScheduleTest : public QObject {
    Q_OBJECT
  private slots:
    void sharesEveryRowOnceAndFinishesTogether_data() {
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<int>("lineBytes");
        QTest::addColumn<RowCost>("cost");
        QTest::addColumn<double>("bottomDelayNs");
        // How much later than half the work (the best two threads can do) the last thread may finish.
        QTest::addColumn<double>("allowedOver");

        const RowCost even = [](int) { return 5.0; };
        QTest::newRow("1080 even rows") << 1080 << 5761 << even << 0.0 << 0.01;
        QTest::newRow("2160 even rows") << 2160 << 11521 << even << 0.0 << 0.01;
        QTest::newRow("helper starts late") << 1080 << 5761 << even << 3e6 << 0.01;
        // A photo in the top third: the top thread is slow, the bottom one takes more of the middle.
        // Each thread's last strip stands for the rows next to it, which here are cheaper than
        // they look from the top.
        QTest::newRow("slow top third")
            << 1080 << 5761 << RowCost([](int y) { return y < 360 ? 20.0 : 4.0; }) << 0.0 << 0.12;
        QTest::newRow("slow bottom third")
            << 1080 << 5761 << RowCost([](int y) { return y >= 720 ? 20.0 : 4.0; }) << 0.0 << 0.12;
        // The band that costs most lies in the middle, where the last rows are shared out.
        QTest::newRow("slow middle band")
            << 1080 << 5761 << RowCost([](int y) { return y >= 400 && y < 700 ? 16.0 : 3.0; }) << 0.0 << 0.12;
        // Two strips or less: no strip is timed before the split, so the bytes are halved.
        QTest::newRow("small picture") << 300 << 1921 << even << 0.0 << 0.01;
        QTest::newRow("two rows") << 2 << 5761 << even << 0.0 << 0.0;
        QTest::newRow("one row") << 1 << 5761 << even << 0.0 << 1.0;
        // Rows wider than a strip: one row a strip.
        QTest::newRow("huge rows") << 40 << 2000000 << even << 0.0 << 0.05;
    }
    void sharesEveryRowOnceAndFinishesTogether() {
        QFETCH(int, rowCount);
        QFETCH(int, lineBytes);
        QFETCH(RowCost, cost);
        QFETCH(double, bottomDelayNs);
        QFETCH(double, allowedOver);
        constexpr std::size_t kStrip = 1000 * 1024;
        const auto line = std::size_t(lineBytes);
        const int stripRows = std::max(1, int(kStrip / line));
        const Run run = simulate(rowCount, line, kStrip, cost, bottomDelayNs);

        // Each thread's strips follow on from its own end, none longer than a strip, and together
        // they cover the picture once.
        int nextTop = 0;
        for (const auto& rows : run.top) {
            QCOMPARE(rows.first, nextTop);
            QVERIFY(rows.end > rows.first && rows.end - rows.first <= stripRows);
            nextTop = rows.end;
        }
        int nextBottom = rowCount;
        for (const auto& rows : run.bottom) {
            QCOMPARE(rows.end, nextBottom);
            QVERIFY(rows.end > rows.first && rows.end - rows.first <= stripRows);
            nextBottom = rows.first;
        }
        QCOMPARE(nextTop, nextBottom);

        const double best = (totalCost(rowCount, line, cost) + bottomDelayNs) / 2;
        const double last = std::max(run.topDone, run.bottomDone);
        QVERIFY2(last <= (1 + allowedOver) * best + 1e-6,
                 qPrintable(QStringLiteral("top done at %1 ns, bottom at %2, half the work %3")
                                .arg(run.topDone)
                                .arg(run.bottomDone)
                                .arg(best)));
    }

    // The last rows go three to one to the thread that compressed three times as fast.
    void theFasterThreadTakesTheLargerShare() {
        StripSchedule schedule(600, 1000, 100 * 1000);  // strips of 100 rows
        QCOMPARE(schedule.claim(End::Top, 0)->end, 100);
        QCOMPARE(schedule.claim(End::Bottom, 0)->first, 500);
        schedule.finished(End::Top, 100e3);  // 1 ns a byte
        QCOMPARE(schedule.claim(End::Top, 100e3)->end, 200);
        schedule.finished(End::Top, 200e3);
        QCOMPARE(schedule.claim(End::Top, 200e3)->end, 300);
        schedule.finished(End::Top, 300e3);
        schedule.finished(End::Bottom, 300e3);  // 3 ns a byte
        // Rows 300 to 500 are left: 150 for the top thread (as a strip and a half), 50 for the bottom.
        QCOMPARE(schedule.claim(End::Top, 300e3)->end, 400);
        QCOMPARE(schedule.claim(End::Bottom, 300e3)->first, 450);
        QCOMPARE(schedule.claim(End::Top, 400e3)->end, 450);
        QVERIFY(!schedule.claim(End::Top, 450e3));
        QVERIFY(!schedule.claim(End::Bottom, 450e3));
    }
};

QTEST_APPLESS_MAIN(StripScheduleTest)
#include "test_strip_schedule.moc"
