#pragma once
// Where a picture goes on the landscape page, and the printer names as the dialog shows them.
#include <QImage>
#include <QRect>
#include <QSize>

class QPainter;

// The part after the last "\", or the whole name when there is none or it ends the name
// (\\srv\Laser -> Laser; CUPS queues have none).
QString shortPrinterName(const QString& fullName);

// In device units from the printable area's top-left: 1 % of the width as left margin, 98 % of
// it wide (both rounded, halves up), 100 down, proportional height (remainder dropped). A very
// tall picture runs off the page; its bottom edge still fits in an int.
QRect printPlacement(QSize picture, int printableWidth);

// Draws the whole picture as 24-bit pixels stretched into place, in one call to the painter.
void drawPictureStretched(QPainter& painter, const QRect& place, const QImage& picture);
