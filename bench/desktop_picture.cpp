/*
 * Paints a synthetic desktop in layers: a gradient, four overlapping windows and a panel along the
 * bottom. Each window gets a frame and title bar, then text, a photo or a grid of icons. One
 * generator with a fixed seed is passed through all the painting, so an added, removed or
 * reordered draw changes everything random that follows it, and with it the picture that timings
 * are compared on.
 */
#include "desktop_picture.h"

#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace {

// A "photo": a few waves with some grain (none for the wallpaper, which is smooth).
void paintPhoto(QImage& image, QRect area, QRandomGenerator& rng, int grainSpan) {
    // Clipping keeps the raw row writes below inside the image.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const double u = x * 0.011, v = y * 0.017;
            // A span of 3 draws 0 to 6 and shifts it to -3 to 3; a span of 0 draws nothing from
            // the generator.
            const int grain = grainSpan > 0 ? int(rng.bounded(2 * grainSpan + 1)) - grainSpan : 0;
            const int r = int(110 + 60 * std::sin(u) + 40 * std::cos(v * 1.3)) + grain;
            const int g = int(120 + 50 * std::sin(u * 0.7 + v)) + grain;
            const int b = int(140 + 70 * std::cos(u * 0.4 - v * 0.8)) + grain;
            // qRgb keeps only the low eight bits of each channel, so a value pushed out of range
            // by a large grain would wrap round without the clamp.
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
}

// Lines of "text": short dark strokes of word length on a light page.
void paintText(QPainter& p, QRect area, QRandomGenerator& rng) {
    p.fillRect(area, QColor(250, 250, 250));
    for (int y = area.top() + 10; y + 12 < area.bottom(); y += 18) {
        int x = area.left() + 12;
        while (x < area.right() - 60) {
            const int word = 12 + int(rng.bounded(60));
            // Strokes are 5 pixels wide with a gap of 2, and all end at y + 12, so they vary in
            // height but share a baseline. A word of 12 gets two strokes, at 0 and 7.
            for (int i = 0; i < word; i += 7) {
                const int h = 6 + int(rng.bounded(6));
                p.fillRect(x + i, y + 12 - h, 5, h, QColor(30, 30, 40));
            }
            x += word + 7;
        }
    }
}

void paintWindow(QPainter& p, QImage& image, QRect frame, int kind, QRandomGenerator& rng) {
    p.fillRect(frame, QColor(60, 63, 65));
    p.fillRect(frame.x(), frame.y(), frame.width(), 28, QColor(45, 90, 160));
    for (int i = 0; i < 3; ++i)
        p.fillRect(frame.right() - 26 - 26 * i, frame.y() + 8, 12, 12, QColor(220, 220, 225));
    const QRect client = frame.adjusted(2, 30, -2, -2);
    if (kind == 0) {
        paintText(p, client, rng);
    } else if (kind == 1) {
        // The painter lets go of the image while paintPhoto() writes its pixels directly. Starting
        // it again resets its state, which costs nothing here because every fill passes its own
        // colour.
        p.end();
        paintPhoto(image, client, rng, 3);
        p.begin(&image);
    } else {
        p.fillRect(client, QColor(235, 235, 235));
        for (int y = client.top() + 10; y + 48 < client.bottom(); y += 70)
            for (int x = client.left() + 10; x + 48 < client.right(); x += 80)
                p.fillRect(x, y, 48, 48, QColor::fromHsv(int(rng.bounded(360)), 160, 200));
    }
}

}  // namespace

QImage makeDesktopPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(20241215);
    QPainter p(&image);
    // Wallpaper: a soft diagonal gradient, as most desktop backgrounds are.
    QLinearGradient wallpaper(0, 0, width, height);
    wallpaper.setColorAt(0, QColor(24, 60, 110));
    wallpaper.setColorAt(0.6, QColor(90, 140, 170));
    wallpaper.setColorAt(1, QColor(230, 170, 120));
    p.fillRect(image.rect(), wallpaper);
    // Windows scale with the desktop so both sizes show the same mix.
    const double s = width / 1920.0;
    // At 3840 the scale is 2 and the first frame becomes 120, 100, 1800 x 1400. Title bars,
    // strokes and icons keep their pixel size, so a larger desktop holds more of them.
    const QRect frames[] = {
        QRect(int(60 * s), int(50 * s), int(900 * s), int(700 * s)),
        QRect(int(700 * s), int(120 * s), int(800 * s), int(560 * s)),
        QRect(int(1100 * s), int(500 * s), int(760 * s), int(480 * s)),
        QRect(int(200 * s), int(620 * s), int(700 * s), int(400 * s)),
    };
    int kind = 0;
    // Kinds run 0, 1, 2, 0, giving two text windows, one photo and one icon grid; later windows
    // cover earlier ones.
    for (const QRect& frame : frames) paintWindow(p, image, frame, kind++ % 3, rng);
    p.fillRect(0, height - int(40 * s), width, int(40 * s), QColor(32, 32, 36));  // panel
    p.end();
    return image;
}
