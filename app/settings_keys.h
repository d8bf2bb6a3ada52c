/*
 * Gives the code that reads a stored value and the code that writes it one shared spelling. Being
 * inline, each constant is a single object however many sources include the header, and
 * QStringLiteral lays out its text at compile time. The namespace keeps names as short as X and W
 * out of the global scope.
 */
#pragma once
// The settings file's section and key names, in the order start-up reads them.
#include <QString>

namespace key {
// The one constant whose identifier differs from its text.
inline const QString kSection = QStringLiteral("System");
// From here on identifier and text match. Renaming an identifier must leave the text alone, as a
// value stored under the old text is not found under a new one.
inline const QString blTimerSecMode = QStringLiteral("blTimerSecMode");
inline const QString Top2 = QStringLiteral("Top2");
inline const QString Left2 = QStringLiteral("Left2");
inline const QString Folder = QStringLiteral("Folder");
inline const QString X = QStringLiteral("X");
inline const QString Y = QStringLiteral("Y");
inline const QString H = QStringLiteral("H");
inline const QString W = QStringLiteral("W");
inline const QString Key1Number = QStringLiteral("Key1Number");
inline const QString Key1AddNumber = QStringLiteral("Key1AddNumber");
inline const QString Key2Number = QStringLiteral("Key2Number");
inline const QString Key2AddNumber = QStringLiteral("Key2AddNumber");
inline const QString PNGorJPGNumber = QStringLiteral("PNGorJPGNumber");
inline const QString TimerNumber = QStringLiteral("TimerNumber");
inline const QString TimerEnabled = QStringLiteral("TimerEnabled");
inline const QString SoundEnabled = QStringLiteral("SoundEnabled");
inline const QString SoundName = QStringLiteral("SoundName");
inline const QString FolderCapacityEnabled = QStringLiteral("FolderCapacityEnabled");
inline const QString FolderCapacitySize = QStringLiteral("FolderCapacitySize");
inline const QString ToClipboard1Enabled = QStringLiteral("ToClipboard1Enabled");
inline const QString ToClipboard2Enabled = QStringLiteral("ToClipboard2Enabled");
inline const QString rdo1 = QStringLiteral("rdo1");
inline const QString rdo2 = QStringLiteral("rdo2");
inline const QString EditorAppPath = QStringLiteral("EditorAppPath");
// An entry of its own beside the three numbered ones.
inline const QString chF2RND = QStringLiteral("chF2RND");
inline const QString chF2RND1 = QStringLiteral("chF2RND1");
inline const QString chF2RND2 = QStringLiteral("chF2RND2");
inline const QString chF2RND3 = QStringLiteral("chF2RND3");
}  // namespace key
