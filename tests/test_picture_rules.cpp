// Pure rules: picture names and the size label.
#include <QTest>

#include "capture/capture_trigger.h"
#include "capture/picture_name.h"
#include "pictures/picture_folder.h"
#include "pictures/size_label.h"
#include "tests/capture_labels.h"

// Checks functions that depend on their arguments alone, so no folder, settings or fakes are
// needed. A picture name is built from a time, a label and a format flag; a size label from a byte
// count and a locale. Time and locale are passed in, which keeps the results the same on every
// machine.
class PictureRules : public QObject {
    Q_OBJECT
  private slots:
    void fileNames_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<bool>("png");
        QTest::addColumn<QString>("name");
        // Each field is padded to a fixed width: month 3 becomes 03 and 42 ms become 042. Names
        // therefore sort by time as plain text.
        QTest::newRow("hot key png") << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 42)) << true
                                     << QStringLiteral("2024-03-05_14-07-09_042_固定範囲(キー).png");
        QTest::newRow("24-hour clock, jpg") << QDateTime(QDate(2024, 12, 31), QTime(21, 5, 0, 7)) << false
                                            << QStringLiteral("2024-12-31_21-05-00_007_固定範囲(キー).jpg");
        QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 999)) << true
                                  << QStringLiteral("2025-01-01_00-00-00_999_固定範囲(キー).png");
    }
    void fileNames() {
        QFETCH(QDateTime, at);
        QFETCH(bool, png);
        QFETCH(QString, name);
        QCOMPARE(pictureFileName(at, QStringLiteral("固定範囲(キー)"), png), name);
    }

    void everyTriggerCarriesItsLabel() {
        for (const auto& [trigger, label] : kExpectedLabels) QCOMPARE(fileLabel(trigger), label);
    }

    void joinsWithoutDoublingTheSeparator() {
        QCOMPARE(joinPath("/a/b", "x.png"), QStringLiteral("/a/b/x.png"));
        QCOMPARE(joinPath("/", "x.png"), QStringLiteral("/x.png"));
    }

    void sizeLabel_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        // 3624927 / 1048576 is 3.45699..., shown with three decimals.
        QTest::newRow("example") << qint64(3624927) << "ja_JP"
                                 << "3.457";
        QTest::newRow("empty") << qint64(0) << "ja_JP"
                               << "0.000";
        QTest::newRow("one MB") << qint64(1048576) << "en_US"
                                << "1.000";
        QTest::newRow("1024 bytes") << qint64(1024) << "en_US"
                                    << "0.001";
        // Divided directly, 1536 bytes would be 0.00146 and show 0.001. The expected value comes
        // from rounding to whole units of 1024 bytes first: 1.5 goes to the even 2, and 2 / 1024 =
        // 0.00195.
        QTest::newRow("1536 bytes: tie to even") << qint64(1536) << "en_US"
                                                 << "0.002";
        // 2.5 units also go to the even 2; rounding the half up would give 3 / 1024 = 0.0029 and
        // show 0.003.
        QTest::newRow("2560 bytes: 0.0024") << qint64(2560) << "en_US"
                                            << "0.002";
        QTest::newRow("grouped") << qint64(1073741824) << "en_US"
                                 << "1,024.000";
        QTest::newRow("german separators") << qint64(1073741824) << "de_DE"
                                           << "1.024,000";
        // The cast widens the product to 64 bits; 5368709120 does not fit in an int.
        QTest::newRow("5 GB") << qint64(5) * 1073741824 << "ja_JP"
                              << "5,120.000";
    }
    void sizeLabel() {
        QFETCH(qint64, bytes);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QCOMPARE(formatMegabytes(bytes, QLocale(locale)), text);
    }

    // The trailing underscore keeps the slot from hiding the free function of that name, which is
    // called inside it.
    void sizeLabelText_() {
        QCOMPARE(sizeLabelText(12, 3624927, QLocale("ja_JP")),
                 QStringLiteral("(12枚、画像サイズ合計3.457MB)"));
    }
};

QTEST_MAIN(PictureRules)
#include "test_picture_rules.moc"
