#pragma once
#include <QByteArray>
#include <QString>

// Writes data to path through a temporary file in the same folder, then renames it into place,
// so readers see either the old file or the whole new one, never a part.
// The temporary name is hidden and ends in ".part", so picture listings never show it.
// sync: fsync the data before the rename (settings); pictures skip it for speed, since a
// killed process still leaves the page cache intact.
// Throws PlatformError naming the file and the reason.
void writeFileAtomically(const QString& path, const QByteArray& data, bool sync);
