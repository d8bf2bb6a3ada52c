#pragma once
// The pictures drawn for this program, compiled in as resources (data/icons).
#include <QIcon>

// The program's icon at 16, 32, 48 and 256 pixels: the window icon and the menu icon.
QIcon programIcon();
// The yellow folder of the "open the picture folder" button, 18 pixels (36 on dense screens).
QIcon folderIcon();
