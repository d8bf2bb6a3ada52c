#include "platform/output_layout.h"

#include <algorithm>
#include <cmath>

namespace {

bool usable(const OutputGeometry& output) {
    return !output.logical.isEmpty() && !output.bufferSize.isEmpty();
}

double scaleOf(const OutputGeometry& output) {
    return double(output.bufferSize.width()) / double(output.logical.width());
}

int toPixel(int logical, int origin, double scale) { return int(std::lround((logical - origin) * scale)); }

}  // namespace

QRect toPicture(const DesktopLayout& layout, const QRect& logical) {
    const int left = toPixel(logical.left(), layout.origin.x(), layout.scale);
    const int top = toPixel(logical.top(), layout.origin.y(), layout.scale);
    // QRect's right() is inclusive; the exclusive edge is left + width.
    const int right = toPixel(logical.left() + logical.width(), layout.origin.x(), layout.scale);
    const int bottom = toPixel(logical.top() + logical.height(), layout.origin.y(), layout.scale);
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

DesktopLayout layOutDesktop(const std::vector<OutputGeometry>& outputs) {
    DesktopLayout layout;
    layout.targets.resize(outputs.size());
    QRect bounds;
    double scale = 0.0;
    for (const OutputGeometry& output : outputs) {
        if (!usable(output)) continue;
        bounds = bounds.united(output.logical);
        scale = std::max(scale, scaleOf(output));
    }
    if (bounds.isEmpty()) return layout;

    layout.origin = bounds.topLeft();
    layout.scale = scale;
    layout.size = toPicture(layout, bounds).size();
    for (size_t i = 0; i < outputs.size(); ++i)
        if (usable(outputs[i])) layout.targets[i] = toPicture(layout, outputs[i].logical);
    return layout;
}
