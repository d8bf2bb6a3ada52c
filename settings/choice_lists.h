#pragma once
// Entries of the window's fixed drop-down lists.
#include <QStringList>

QStringList hotKeyNames();        // 29 keys, index 0 = no key (settings/hot_key_table.cpp)
QStringList modifierNames();      // なし, Shift, Ctl, Alt
QStringList pictureFormats();     // PNG, JPG
QStringList timerIntervals();     // 14 numbers
QStringList builtInSoundNames();  // 2 event sounds, 21 tones
