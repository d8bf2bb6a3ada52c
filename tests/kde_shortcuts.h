#pragma once
// What xdg-desktop-portal-kde makes of a preferred trigger: upper-case modifier words, then an xkb
// key name looked up regardless of case, turned into Qt keys through Qt's own keysym table.
#include <QtGui/private/qxkbcommon_p.h>
#include <xkbcommon/xkbcommon.h>

#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <optional>

// nullopt where KDE would refuse the trigger.
inline std::optional<QKeySequence> readAsKdeDoes(const QString& trigger) {
    QStringList words = trigger.split(QLatin1Char('+'));
    const QString keyName = words.takeLast();
    Qt::KeyboardModifiers modifiers;
    for (const QString& word : words) {
        if (word == QLatin1String("SHIFT"))
            modifiers |= Qt::ShiftModifier;
        else if (word == QLatin1String("CTRL"))
            modifiers |= Qt::ControlModifier;
        else if (word == QLatin1String("ALT"))
            modifiers |= Qt::AltModifier;
        else if (word == QLatin1String("LOGO"))
            modifiers |= Qt::MetaModifier;
        else
            return std::nullopt;
    }
    const xkb_keysym_t keysym =
        xkb_keysym_from_name(keyName.toUtf8().constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
    const int key = QXkbCommon::keysymToQtKey(keysym, Qt::NoModifier, nullptr, XKB_KEYCODE_INVALID);
    if (key == 0) return std::nullopt;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

// The chord as KDE then describes it to the program.
inline QString describedAsKdeDoes(const QKeySequence& keys) {
    return keys.toString(QKeySequence::NativeText);
}
