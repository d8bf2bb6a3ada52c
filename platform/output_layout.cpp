/*
 * Fits several monitors into one desktop picture and maps logical rectangles onto it.
 * layOutDesktop goes over the outputs twice: first for the common bounds and the largest scale,
 * then to place each output with the finished layout. Monitor targets and ranges asked for by
 * callers go through the same conversion, so both are rounded and clipped alike.
 */
#include "platform/output_layout.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/errors.h"

namespace {

// A logical rectangle by its edges, the right and bottom ones exclusive; 64 bits hold any sum of
// two 32-bit values.
struct Edges {
    // Starts inside out, so that it counts as empty and the first united() yields exactly the
    // other rectangle.
    qint64 left = std::numeric_limits<qint64>::max();
    qint64 top = std::numeric_limits<qint64>::max();
    qint64 right = std::numeric_limits<qint64>::min();
    qint64 bottom = std::numeric_limits<qint64>::min();

    bool isEmpty() const { return left >= right || top >= bottom; }
    Edges united(const Edges& other) const {
        return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                std::max(bottom, other.bottom)};
    }
};

// Also keeps scaleOf from dividing by a zero width.
bool usable(const OutputGeometry& output) {
    return !output.logicalSize.isEmpty() && !output.bufferSize.isEmpty();
}

Edges edgesOf(const OutputGeometry& output) {
    const QPoint at = output.position;
    // Widened before adding: a position near the top of the int range plus a width would overflow
    // 32 bits.
    return {at.x(), at.y(), qint64(at.x()) + output.logicalSize.width(),
            qint64(at.y()) + output.logicalSize.height()};
}

double scaleOf(const OutputGeometry& output) {
    return double(output.bufferSize.width()) / double(output.logicalSize.width());
}

// A logical coordinate in picture pixels, not yet clipped; a difference of two 64-bit edges of
// 32-bit values is exact in a double.
double toPixel(qint64 logical, qint64 origin, double scale) {
    return std::round(double(logical - origin) * scale);
}

// Clamped while still a double, since converting a value outside int's range is undefined.
int clipped(double pixel, int limit) { return int(std::clamp(pixel, 0.0, double(limit))); }

QRect toPicture(const DesktopLayout& layout, const Edges& logical) {
    const qint64 x = layout.origin.x();
    const qint64 y = layout.origin.y();
    const QSize size = layout.size;
    const int left = clipped(toPixel(logical.left, x, layout.scale), size.width());
    const int top = clipped(toPixel(logical.top, y, layout.scale), size.height());
    // The size comes from two rounded edges, not from a rounded width: at scale 1.5 a shared edge
    // at 1281 becomes 1922 for both neighbours. A rectangle wholly outside the picture collapses
    // to zero width or height.
    const int right = clipped(toPixel(logical.right, x, layout.scale), size.width());
    const int bottom = clipped(toPixel(logical.bottom, y, layout.scale), size.height());
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

[[noreturn]] void refuseTooLarge(double width, double height) {
    throw PlatformError(
        QStringLiteral("画面を取り込めません: デスクトップ全体が %1 × %2 ピクセルになり、1 枚の画像の"
                       "上限（縦横 %3 ピクセル）を超えます。モニターの配置を確かめてください。")
            .arg(QString::number(width, 'f', 0), QString::number(height, 'f', 0))
            .arg(kLargestDesktopSide));
}

}  // namespace

QRect toPicture(const DesktopLayout& layout, const QRect& logical) {
    // right() and bottom() are inclusive; their sums with one cannot overflow in 64 bits.
    return toPicture(layout, Edges{logical.left(), logical.top(), qint64(logical.right()) + 1,
                                   qint64(logical.bottom()) + 1});
}

// For example, 1920x1080 at (0, 0) captured as 3840x2160 has scale 2, and 1280x1024 at (1920, 0)
// captured at that same size has scale 1. The bounds are 3200x1080, the picture is 6400x2160, and
// the second target is 2560x2048 at (3840, 0).
DesktopLayout layOutDesktop(const std::vector<OutputGeometry>& outputs) {
    DesktopLayout layout;
    layout.targets.resize(outputs.size());
    Edges bounds;
    double scale = 0.0;
    for (const OutputGeometry& output : outputs) {
        if (!usable(output)) continue;
        bounds = bounds.united(edgesOf(output));
        scale = std::max(scale, scaleOf(output));
    }
    // With no usable output the size stays empty, yet targets still has one empty entry per input.
    if (bounds.isEmpty()) return layout;

    const double width = toPixel(bounds.right, bounds.left, scale);
    const double height = toPixel(bounds.bottom, bounds.top, scale);
    // Checked before the casts below, which need values that fit in an int.
    if (width > kLargestDesktopSide || height > kLargestDesktopSide) refuseTooLarge(width, height);
    // The top-left is one output's position, so it fits in an int.
    layout.origin = QPoint(int(bounds.left), int(bounds.top));
    layout.scale = scale;
    layout.size = QSize(int(width), int(height));
    // toPicture reads the origin, scale and size, so they must be set by now.
    for (size_t i = 0; i < outputs.size(); ++i)
        if (usable(outputs[i])) layout.targets[i] = toPicture(layout, edgesOf(outputs[i]));
    return layout;
}
