#include "settings/hot_key_table.h"

#include <array>

#include "settings/choice_lists.h"

namespace {

constexpr std::array<HotKeyEntry, 29> kKeys{{
    {"キーで撮影しない", 0},
    {"Esc", 0x1B},
    {"F1", 0x70},
    {"F2", 0x71},
    {"F3", 0x72},
    {"F4", 0x73},
    {"F5", 0x74},
    {"F6", 0x75},
    {"F7", 0x76},
    {"F8", 0x77},
    {"F9", 0x78},
    {"F10", 0x79},
    {"F11", 0x7A},
    {"F12", 0x7B},
    {"Scroll Lock", 0x91},
    {"Pause", 0x13},
    {"Tab", 0x09},
    {"半角/全角", 0xF4},
    {"無変換", 0x1D},
    {"変換", 0x1C},
    {"カタカナ/ひらがな", 0xF2},
    {"Insert", 0x2D},
    {"Delete", 0x2E},
    {"Home", 0x24},
    {"End", 0x23},
    {"Page Up", 0x21},
    {"Page Down", 0x22},
    {"Num Lock", 0x90},
    {"PrtSc", 0x2C},
}};

constexpr std::array<unsigned, 4> kModifierFlags{0, 4, 2, 1};

}  // namespace

int hotKeyCount() { return int(kKeys.size()); }

const HotKeyEntry& hotKeyEntry(int index) { return kKeys.at(size_t(index)); }

int virtualKeyOfIndex(int index) {
    return index > 0 && index < hotKeyCount() ? kKeys[size_t(index)].virtualKey : 0;
}

unsigned modifierFlagsOfIndex(int index) {
    return index >= 0 && index < int(kModifierFlags.size()) ? kModifierFlags[size_t(index)] : 0;
}

QString chordText(int modifierIndex, int keyIndex) {
    const QString key = keyIndex >= 0 && keyIndex < hotKeyCount()
                            ? QString::fromUtf8(kKeys[size_t(keyIndex)].name)
                            : QString();
    if (modifierFlagsOfIndex(modifierIndex) == 0) return key;
    return modifierNames().value(modifierIndex) + QStringLiteral(" + ") + key;
}

QStringList hotKeyNames() {
    QStringList names;
    for (const HotKeyEntry& e : kKeys) names << QString::fromUtf8(e.name);
    return names;
}
