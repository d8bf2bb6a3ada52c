#pragma once
// Where each monitor's captured picture goes in one picture of the whole desktop.
//
// The desktop picture is laid out at the largest scale among the monitors (physical pixels per
// logical unit, taken from the captured width over the logical width). Each monitor's logical
// rectangle, measured from the top-left of all of them, is multiplied by that scale. A monitor
// at the largest scale thus lands with every physical pixel 1:1; one with a smaller scale is
// drawn enlarged to fill its rectangle, so no monitor loses detail. Gaps between monitors stay
// black. A range picked on the desktop maps to the picture as (logical - origin) * scale.
//
// The compositor may place monitors anywhere in its 32-bit space, so the layout is worked out
// in 64 bits and a desktop too large for one picture is refused.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

struct OutputGeometry {
    QPoint position;  // top-left in the compositor's logical space; may be negative
    QSize logicalSize;
    QSize bufferSize;  // the captured picture, in physical pixels
};

struct DesktopLayout {
    QSize size;          // the whole picture; empty when there is nothing to show
    QPoint origin;       // the logical point that becomes pixel (0, 0)
    double scale = 1.0;  // picture pixels per logical unit
    std::vector<QRect>
        targets;  // one per input, same order, within the picture; empty for an output left out
};

// The longest side a desktop picture may have, as on an X11 screen: every pixel position fits in
// 16 bits, which the painter and the picture formats handle everywhere.
inline constexpr int kLargestDesktopSide = 32767;

// Outputs with an empty logical size or captured size are left out. Throws PlatformError when the
// desktop picture would be wider or taller than kLargestDesktopSide.
DesktopLayout layOutDesktop(const std::vector<OutputGeometry>& outputs);

// The picture rectangle covering a logical rectangle, clipped to the picture; edges are rounded
// each on its own, so monitors that touch in logical space touch in the picture too.
QRect toPicture(const DesktopLayout& layout, const QRect& logical);
