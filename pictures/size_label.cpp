/*
 * Builds the label with picture count and total size, using integer arithmetic throughout so that
 * ties are exact.
 */
#include "pictures/size_label.h"

namespace {

// n / d rounded to the nearest integer, ties to even.
quint64 divideRoundHalfEven(quint64 n, quint64 d) {
    quint64 q = n / d;
    const quint64 r = n % d;
    if (2 * r > d || (2 * r == d && (q & 1))) ++q;
    return q;
}

}  // namespace

QString formatMegabytes(qint64 bytes, const QLocale& locale) {
    constexpr quint64 kMegabyte = 1048576;
    const bool negative = bytes < 0;
    // Negated as unsigned, because the lowest qint64 has no positive counterpart.
    const quint64 magnitude = negative ? 0 - quint64(bytes) : quint64(bytes);
    // Whole megabytes times 10000 is even, so rounding the remainder alone keeps ties right.
    const quint64 tenThousandths =
        magnitude / kMegabyte * 10000 + divideRoundHalfEven(magnitude % kMegabyte * 10000, kMegabyte);
    // The second rounding can change the result: 1531 bytes are about 0.00146 MB, which becomes 15
    // ten-thousandths, then a tie that goes to the even 2, so 0.002 is shown where a single
    // rounding would give 0.001.
    const quint64 thousandths = divideRoundHalfEven(tenThousandths, 10);
    const qulonglong whole = thousandths / 1000;
    const int fraction = int(thousandths % 1000);
    QLocale grouped = locale;
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    return (negative ? grouped.negativeSign() : QString()) + grouped.toString(whole) +
           grouped.decimalPoint() + QStringLiteral("%1").arg(fraction, 3, 10, QLatin1Char('0'));
}

QString sizeLabelText(int count, qint64 bytes, const QLocale& locale) {
    return QStringLiteral("(") + QString::number(count) + QStringLiteral("枚、画像サイズ合計") +
           formatMegabytes(bytes, locale) + QStringLiteral("MB)");
}
