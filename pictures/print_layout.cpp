#include "pictures/print_layout.h"

#include <QPainter>
#include <algorithm>
#include <climits>

namespace {

// percent % of a non-negative width, rounded to the nearest unit, halves up.
int percentOf(int width, int percent) { return int((qint64(width) * percent + 50) / 100); }

}  // namespace

QString shortPrinterName(const QString& fullName) {
    const qsizetype slash = fullName.lastIndexOf(QLatin1Char('\\'));
    if (slash < 0 || slash == fullName.size() - 1) return fullName;
    return fullName.mid(slash + 1);
}

QRect printPlacement(QSize picture, int printableWidth) {
    constexpr int top = 100;
    const int left = percentOf(printableWidth, 1);
    const int width = percentOf(printableWidth, 98);
    int height = 0;
    // Widened to 64 bits so a very tall picture cannot wrap to a negative height; capped so the
    // rectangle's bottom edge (top + height) still fits in an int.
    if (picture.width() > 0)
        height = int(std::min<qint64>(qint64(picture.height()) * width / picture.width(), INT_MAX - top));
    return {left, top, width, height};
}

void drawPictureStretched(QPainter& painter, const QRect& place, const QImage& picture) {
    // Nearest neighbour: the printer gets the picture's own pixels to scale.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(place, picture.convertToFormat(QImage::Format_RGB888));
}
