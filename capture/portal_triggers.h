#pragma once
// Chords of the program's hot-key lists in the GlobalShortcuts portal's words: the preferred
// trigger sent to the portal ("CTRL+F9", xkb key names), and the trigger description a desktop
// reports back ("Ctrl+F9", Qt key names as KDE shows them).
#include <QString>
#include <optional>

struct ListChord {
    int modifierIndex = 0;  // なし, Shift, Ctl, Alt (settings/choice_lists.h)
    int keyIndex = 0;       // settings/hot_key_table.h; 0 is no key
    bool operator==(const ListChord&) const = default;
};

// "SHIFT+F9", "CTRL+Print", "Scroll_Lock"; nullopt for no key or an index outside the lists.
std::optional<QString> portalTriggerOfChord(ListChord chord);

// The chord of a reported trigger description when the lists can show it: one key of the key
// list with no modifier or exactly Shift, Ctrl or Alt. Of several triggers ("F9, Ctrl+F9") the
// first the lists can show is taken. nullopt for anything else (no trigger, Meta, two
// modifiers, a key not in the list, a translated name).
std::optional<ListChord> chordOfTriggerDescription(const QString& description);
