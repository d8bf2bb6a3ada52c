#pragma once
// Qt keys as X and xkb name them: the keysym a key sends and the keysym's xkb name. The X11 key
// grabs and the GlobalShortcuts portal's triggers both speak keysyms; this is their one translation.
#include <QString>
#include <Qt>
#include <cstdint>

// 0 for a key that sends no keysym of its own (no key, Qt::Key_unknown, a modifier key alone).
uint32_t keysymOfQtKey(Qt::Key key);
// "F9", "Scroll_Lock", "Page_Up", "a"; empty where keysymOfQtKey gives 0.
QString xkbNameOfQtKey(Qt::Key key);
