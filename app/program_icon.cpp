/*
 * Builds each icon from PNG resources, one file per pixel size.
 */
#include "app/program_icon.h"

QIcon programIcon() {
    QIcon icon;
    // The size replaces %1, so 48 names kasumiro-48.png.
    for (const int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/kasumiro-%1.png").arg(size), QSize(size, size));
    return icon;
}

QIcon folderIcon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/folder-18.png"), QSize(18, 18));
    icon.addFile(QStringLiteral(":/icons/folder-36.png"), QSize(36, 36));
    return icon;
}
