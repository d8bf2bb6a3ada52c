#pragma once
#include <QLocale>
#include <QString>

// Megabytes (of 1048576 bytes) with exactly three decimals, rounded twice (to four decimals,
// then to three, ties to even each time), grouped by the locale.
QString formatMegabytes(qint64 bytes, const QLocale& locale);
// "(N枚、画像サイズ合計S MB)"
QString sizeLabelText(int count, qint64 bytes, const QLocale& locale);
