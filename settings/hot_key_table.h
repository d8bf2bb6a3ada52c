#pragma once
// The window's hot-key lists: the keys (row 0: no key) and the modifiers, each entry with the Qt
// key or modifier it stands for. The settings file stores list indexes; the window system's
// backends are handed Qt keys and translate them themselves.
#include <QString>
#include <QStringList>
#include <Qt>

QStringList hotKeyNames();    // as the list shows them; index 0 = no key
QStringList modifierNames();  // なし, Shift, Ctl, Alt
int hotKeyCount();

// The Qt key of a key-list index; Qt::Key(0) for index 0 or an index outside the list.
Qt::Key qtKeyOfIndex(int index);
// The Qt modifier of a modifier-list index; none for なし or an index outside the list.
Qt::KeyboardModifiers qtModifiersOfIndex(int index);
// The list indexes of a Qt key and of Qt modifiers; -1 where the list has no such entry.
int keyIndexOf(Qt::Key key);
int modifierIndexOf(Qt::KeyboardModifiers modifiers);

// "Ctl + F9" for the messages that name a chord.
QString chordText(int modifierIndex, int keyIndex);
