/*
 * Builds each fixed list anew per call, in the order written here, so an entry inserted in the
 * middle shifts the index of those after it.
 */
#include "settings/choice_lists.h"

QStringList pictureFormats() { return {QStringLiteral("PNG"), QStringLiteral("JPG")}; }

// Plain digits in rising order, with no unit in the text.
QStringList timerIntervals() {
    return {QStringLiteral("1"),   QStringLiteral("2"),  QStringLiteral("3"),  QStringLiteral("4"),
            QStringLiteral("5"),   QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20"),
            QStringLiteral("30"),  QStringLiteral("60"), QStringLiteral("90"), QStringLiteral("120"),
            QStringLiteral("180"), QStringLiteral("300")};
}

// After the two sounds come three octaves of seven: 低ド is at index 2, 中ド at 9, 高ド at 16.
QStringList builtInSoundNames() {
    return {
        QStringLiteral("音1"),    QStringLiteral("音2"),    QStringLiteral("低ド"), QStringLiteral("低レ"),
        QStringLiteral("低ミ"),   QStringLiteral("低ファ"), QStringLiteral("低ソ"), QStringLiteral("低ラ"),
        QStringLiteral("低シ"),   QStringLiteral("中ド"),   QStringLiteral("中レ"), QStringLiteral("中ミ"),
        QStringLiteral("中ファ"), QStringLiteral("中ソ"),   QStringLiteral("中ラ"), QStringLiteral("中シ"),
        QStringLiteral("高ド"),   QStringLiteral("高レ"),   QStringLiteral("高ミ"), QStringLiteral("高ファ"),
        QStringLiteral("高ソ"),   QStringLiteral("高ラ"),   QStringLiteral("高シ")};
}
