#pragma once
// The hot-key lists: 29 keys (index 0: none) with their Windows virtual-key codes, and the
// four modifiers with their flags.
#include <QStringList>

struct HotKeyEntry {
    const char* name;  // UTF-8
    int virtualKey;    // 0: no key
};

int hotKeyCount();
const HotKeyEntry& hotKeyEntry(int index);
// Virtual-key code of a key-list index; 0 for index 0 or an index outside the list.
int virtualKeyOfIndex(int index);
// Modifier flags of a modifier-list index: なし 0, Shift 4, Ctl 2, Alt 1; any other index 0.
unsigned modifierFlagsOfIndex(int index);
// "Ctl + F9" for the messages that name a chord.
QString chordText(int modifierIndex, int keyIndex);
