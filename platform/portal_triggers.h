#pragma once
// Chords in the GlobalShortcuts portal's words: the preferred trigger sent to the portal
// ("CTRL+F9": its modifier words and xkb key names), and the trigger description a desktop
// reports back ("Ctrl+F9": Qt's key names, as KDE shows them).
#include <QKeyCombination>
#include <QList>
#include <QString>
#include <optional>

// "SHIFT+F9", "CTRL+Print", "Scroll_Lock"; nullopt for a key without an xkb name or a modifier
// the portal has no word for.
std::optional<QString> portalTriggerOf(QKeyCombination keys);

// The chords of a reported trigger description, in the desktop's order (KDE joins several
// triggers with ", "); a part Qt cannot read as a key is left out.
QList<QKeyCombination> keysOfTriggerDescription(const QString& description);
