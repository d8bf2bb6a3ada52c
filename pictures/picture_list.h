#pragma once
#include <QString>

// The size the picture list counts for a listed file: a symbolic link's own size, not its
// target's; 0 when the file is gone.
qint64 listedFileSize(const QString& path);
