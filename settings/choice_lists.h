#pragma once
// Entries of the window's fixed drop-down lists; the hot-key lists are in settings/hot_key_table.h.
#include <QStringList>

QStringList pictureFormats();     // PNG, JPG
QStringList timerIntervals();     // 14 numbers
QStringList builtInSoundNames();  // 2 event sounds, 21 tones
