/*
 * Two constant tables tie the shown names to Qt values, and a row's position is the index that the
 * functions take and return. Names and values come from the same rows, so they cannot drift apart.
 * Moving a row changes what an index means; appending one leaves the others as they were. Row 0 of
 * both tables stands for nothing chosen.
 */
#include "settings/hot_key_table.h"

#include <array>

namespace {

struct KeyRow {
    const char* name;  // UTF-8, as the list shows it
    Qt::Key key;
};

// Adding a key to the list is one row here.
constexpr auto kKeys = std::to_array<KeyRow>({
    {"キーで撮影しない", Qt::Key(0)},
    {"Esc", Qt::Key_Escape},
    {"F1", Qt::Key_F1},
    {"F2", Qt::Key_F2},
    {"F3", Qt::Key_F3},
    {"F4", Qt::Key_F4},
    {"F5", Qt::Key_F5},
    {"F6", Qt::Key_F6},
    {"F7", Qt::Key_F7},
    {"F8", Qt::Key_F8},
    {"F9", Qt::Key_F9},
    {"F10", Qt::Key_F10},
    {"F11", Qt::Key_F11},
    {"F12", Qt::Key_F12},
    {"Scroll Lock", Qt::Key_ScrollLock},
    {"Pause", Qt::Key_Pause},
    {"Tab", Qt::Key_Tab},
    {"半角/全角", Qt::Key_Zenkaku_Hankaku},
    {"無変換", Qt::Key_Muhenkan},
    {"変換", Qt::Key_Henkan},
    {"カタカナ/ひらがな", Qt::Key_Hiragana_Katakana},
    {"Insert", Qt::Key_Insert},
    {"Delete", Qt::Key_Delete},
    {"Home", Qt::Key_Home},
    {"End", Qt::Key_End},
    {"Page Up", Qt::Key_PageUp},
    {"Page Down", Qt::Key_PageDown},
    {"Num Lock", Qt::Key_NumLock},
    {"PrtSc", Qt::Key_Print},
});

struct ModifierRow {
    const char* name;
    Qt::KeyboardModifier modifier;
};

constexpr auto kModifiers = std::to_array<ModifierRow>({
    {"なし", Qt::NoModifier},
    {"Shift", Qt::ShiftModifier},
    {"Ctl", Qt::ControlModifier},
    {"Alt", Qt::AltModifier},
});

// A template because the two tables differ in type. The sign is tested first, as a negative index
// cast to size_t would become huge.
template <class Rows>
bool inRows(const Rows& rows, int index) {
    return index >= 0 && index < int(rows.size());
}

}  // namespace

QStringList hotKeyNames() {
    QStringList names;
    for (const KeyRow& row : kKeys) names << QString::fromUtf8(row.name);
    return names;
}

QStringList modifierNames() {
    QStringList names;
    for (const ModifierRow& row : kModifiers) names << QString::fromUtf8(row.name);
    return names;
}

int hotKeyCount() { return int(kKeys.size()); }

// Row 0 and an index outside the table both give Qt::Key(0), so the result does not tell them
// apart.
Qt::Key qtKeyOfIndex(int index) { return inRows(kKeys, index) ? kKeys[size_t(index)].key : Qt::Key(0); }

Qt::KeyboardModifiers qtModifiersOfIndex(int index) {
    return inRows(kModifiers, index) ? kModifiers[size_t(index)].modifier : Qt::NoModifier;
}

// Qt::Key(0) is found at row 0; -1 means the key is not listed, as with Qt::Key_A.
int keyIndexOf(Qt::Key key) {
    for (size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i].key == key) return int(i);
    return -1;
}

// The whole set must equal one row: Shift gives 1, but Shift with Control gives -1.
int modifierIndexOf(Qt::KeyboardModifiers modifiers) {
    for (size_t i = 0; i < kModifiers.size(); ++i)
        if (modifiers == kModifiers[i].modifier) return int(i);
    return -1;
}

// Modifier 2 and key 10 give "Ctl + F9"; modifier 0, or one out of range, gives "F9" alone. A key
// index out of range adds empty text, as value() does not fail.
QString chordText(int modifierIndex, int keyIndex) {
    const QString key = hotKeyNames().value(keyIndex);
    if (qtModifiersOfIndex(modifierIndex) == Qt::NoModifier) return key;
    return modifierNames().value(modifierIndex) + QStringLiteral(" + ") + key;
}
