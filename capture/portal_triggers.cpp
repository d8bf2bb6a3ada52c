/*
 * Translates between positions in the hot-key lists and the trigger text exchanged with the
 * portal. Both directions meet in one table keyed by virtual-key code: outgoing, a list index
 * becomes a code and then an xkb name; incoming, text parsed by Qt becomes a Qt key, which is
 * searched for back through the list. No state is kept between calls.
 */
#include "capture/portal_triggers.h"

#include <QKeyCombination>
#include <QKeySequence>
#include <QLatin1String>
#include <Qt>
#include <array>

#include "settings/hot_key_table.h"

namespace {

// The key list's keys by Windows virtual-key code, since the list's own names are for people.
struct KeyNames {
    int virtualKey;
    const char* xkbName;  // what the portal parses (xkb_keysym_from_name)
    Qt::Key qtKey;        // what the desktop's description is made from
};

constexpr std::array<KeyNames, 28> kKeyNames{{
    {0x1B, "Escape", Qt::Key_Escape},
    {0x70, "F1", Qt::Key_F1},
    {0x71, "F2", Qt::Key_F2},
    {0x72, "F3", Qt::Key_F3},
    {0x73, "F4", Qt::Key_F4},
    {0x74, "F5", Qt::Key_F5},
    {0x75, "F6", Qt::Key_F6},
    {0x76, "F7", Qt::Key_F7},
    {0x77, "F8", Qt::Key_F8},
    {0x78, "F9", Qt::Key_F9},
    {0x79, "F10", Qt::Key_F10},
    {0x7A, "F11", Qt::Key_F11},
    {0x7B, "F12", Qt::Key_F12},
    {0x91, "Scroll_Lock", Qt::Key_ScrollLock},
    {0x13, "Pause", Qt::Key_Pause},
    {0x09, "Tab", Qt::Key_Tab},
    {0xF4, "Zenkaku_Hankaku", Qt::Key_Zenkaku_Hankaku},
    {0x1D, "Muhenkan", Qt::Key_Muhenkan},
    {0x1C, "Henkan_Mode", Qt::Key_Henkan},
    {0xF2, "Hiragana_Katakana", Qt::Key_Hiragana_Katakana},
    {0x2D, "Insert", Qt::Key_Insert},
    {0x2E, "Delete", Qt::Key_Delete},
    {0x24, "Home", Qt::Key_Home},
    {0x23, "End", Qt::Key_End},
    {0x21, "Page_Up", Qt::Key_PageUp},
    {0x22, "Page_Down", Qt::Key_PageDown},
    {0x90, "Num_Lock", Qt::Key_NumLock},
    {0x2C, "Print", Qt::Key_Print},
}};

// Indexed like the modifier list; the portal's modifier words are upper case.
constexpr std::array<const char*, 4> kPortalModifiers{"", "SHIFT+", "CTRL+", "ALT+"};
// Must stay in the same order as kPortalModifiers: a position found here is returned as
// modifierIndex, which portalTriggerOfChord uses to index the other array.
constexpr std::array<Qt::KeyboardModifiers::Int, 4> kQtModifiers{Qt::NoModifier, Qt::ShiftModifier,
                                                                 Qt::ControlModifier, Qt::AltModifier};

// Null means the key has no row in the table, so callers have to test the result before using
// either name.
const KeyNames* namesOfVirtualKey(int virtualKey) {
    for (const KeyNames& names : kKeyNames)
        if (names.virtualKey == virtualKey) return &names;
    return nullptr;
}

std::optional<ListChord> chordOfCombination(QKeyCombination combination) {
    int modifierIndex = -1;
    // The whole modifier set is compared, not single bits, so Ctrl+Shift equals no entry and
    // leaves the index at -1.
    for (size_t i = 0; i < kQtModifiers.size(); ++i)
        if (combination.keyboardModifiers().toInt() == kQtModifiers[i]) modifierIndex = int(i);
    if (modifierIndex < 0) return std::nullopt;
    // Walks the list rather than kKeyNames because the result must be a list index. It starts at 1
    // since 0 stands for no key. For Ctrl+F9 the answer is modifierIndex 2 and the index whose
    // virtual key is 0x78.
    for (int keyIndex = 1; keyIndex < hotKeyCount(); ++keyIndex) {
        const KeyNames* names = namesOfVirtualKey(virtualKeyOfIndex(keyIndex));
        if (names && names->qtKey == combination.key()) return ListChord{modifierIndex, keyIndex};
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> portalTriggerOfChord(ListChord chord) {
    if (chord.modifierIndex < 0 || chord.modifierIndex >= int(kPortalModifiers.size())) return std::nullopt;
    const KeyNames* names = namesOfVirtualKey(virtualKeyOfIndex(chord.keyIndex));
    if (!names) return std::nullopt;
    return QLatin1String(kPortalModifiers[size_t(chord.modifierIndex)]) + QLatin1String(names->xkbName);
}

std::optional<ListChord> chordOfTriggerDescription(const QString& description) {
    // KDE joins several triggers with ", ", which is also how a key sequence lists its chords.
    const QKeySequence sequence = QKeySequence::fromString(description.trimmed(), QKeySequence::PortableText);
    for (int i = 0; i < sequence.count(); ++i) {
        // An unparsable trigger is passed over, not treated as the end, so a usable one after it
        // is still found.
        if (sequence[i].key() == Qt::Key_unknown) continue;
        if (const std::optional<ListChord> chord = chordOfCombination(sequence[i])) return chord;
    }
    return std::nullopt;
}
