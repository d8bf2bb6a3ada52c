// Screens of 16 and 30 bits a pixel read as 24-bit colour: each channel taken to its nearest
// 8-bit level, whatever the masks, with the padding at each scanline's end skipped. On an Xvfb of
// the test's own, the memfd segment, the System V one and plain GetImage give the same pixels.
#include <xcb/xcb.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/x11_screen_grabber.h"
#include "tests/private_xvfb.h"

namespace {

X11PixelLayout layout(int bits, uint32_t red, uint32_t green, uint32_t blue) {
    X11PixelLayout l;
    l.bitsPerPixel = bits;
    l.redMask = red;
    l.greenMask = green;
    l.blueMask = blue;
    return l;
}

// Rows of pixels as the server lays them out: little-endian, each row padded to 32 bits, the
// padding filled with 0xAB so that a reader that does not skip it shows it.
QByteArray rows(const X11PixelLayout& l, int width, const QList<uint32_t>& pixels) {
    const int stride = l.bytesPerLine(width);
    const int height = int(pixels.size()) / width;
    QByteArray data(qsizetype(stride) * height, char(0xAB));
    for (int i = 0; i < pixels.size(); ++i) {
        char* at = data.data() + (i / width) * stride + (i % width) * (l.bitsPerPixel / 8);
        const uint32_t p = pixels[i];
        if (l.bitsPerPixel == 16) {
            const uint16_t p16 = uint16_t(p);
            std::memcpy(at, &p16, 2);
        } else {
            std::memcpy(at, &p, 4);
        }
    }
    return data;
}

QList<QRgb> colours(const QImage& image) {
    QList<QRgb> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) out << image.pixel(x, y);
    return out;
}

// Fills the root with rectangles of many colours, drawn with pixel values of every level.
void paintRoot(xcb_connection_t* c, xcb_window_t root) {
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, root, 0, nullptr);
    uint32_t pixel = 0x12345678;
    for (int16_t y = 0; y < 61; y += 3)
        for (int16_t x = 0; x < 97; x += 5) {
            pixel = pixel * 1103515245u + 12345u;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t r{x, y, 5, 3};
            xcb_poly_fill_rectangle(c, root, gc, 1, &r);
        }
    xcb_free_gc(c, gc);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // all drawn
}

}  // namespace

Q_DECLARE_METATYPE(X11PixelLayout)

class X11PixelFormats : public QObject {
    Q_OBJECT
  private slots:
    void convertsEachFormat_data() {
        QTest::addColumn<X11PixelLayout>("layout");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<uint32_t>>("pixels");
        QTest::addColumn<QList<QRgb>>("expected");
        const X11PixelLayout rgb565 = layout(16, 0xf800, 0x07e0, 0x001f);
        QTest::newRow("16 bits 5-6-5, odd width (a padded row)")
            << rgb565 << 3
            << QList<uint32_t>{0x0000, 0xffff, 0xf800, 0x07e0, 0x001f, (3u << 11) | (32u << 5) | 16u}
            << QList<QRgb>{qRgb(0, 0, 0),   qRgb(255, 255, 255), qRgb(255, 0, 0),
                           qRgb(0, 255, 0), qRgb(0, 0, 255),     qRgb(25, 130, 132)};
        QTest::newRow("15 bits 5-5-5") << layout(16, 0x7c00, 0x03e0, 0x001f) << 2
                                       << QList<uint32_t>{0x7fff, (1u << 10) | (30u << 5) | 15u}
                                       << QList<QRgb>{qRgb(255, 255, 255), qRgb(8, 247, 123)};
        QTest::newRow("30 bits 10-10-10, the top two bits ignored")
            << layout(32, 0x3ff00000, 0x000ffc00, 0x000003ff) << 2
            << QList<uint32_t>{0xffffffff, (514u << 20) | (1u << 10) | 1022u}
            << QList<QRgb>{qRgb(255, 255, 255), qRgb(128, 0, 255)};
        QTest::newRow("30 bits with blue on top")
            << layout(32, 0x000003ff, 0x000ffc00, 0x3ff00000) << 1 << QList<uint32_t>{1023u << 20}
            << QList<QRgb>{qRgb(0, 0, 255)};
    }
    void convertsEachFormat() {
        QFETCH(X11PixelLayout, layout);
        QFETCH(int, width);
        QFETCH(QList<uint32_t>, pixels);
        QFETCH(QList<QRgb>, expected);
        const QByteArray data = rows(layout, width, pixels);
        const QSize size(width, int(pixels.size()) / width);
        const QImage image = convertToRgb32(reinterpret_cast<const uchar*>(data.constData()), size, layout);
        QCOMPARE(image.size(), size);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QCOMPARE(colours(image), expected);
    }

    // A colour drawn on a deeper screen (X widens 8 bits by repeating the top bits) reads back as
    // drawn; one drawn on a shallower screen reads back as the nearest level and stays there when
    // it is drawn again, so the overlay's frozen picture shows what the screen showed.
    void everyLevelRoundTrips() {
        const X11PixelLayout deep = layout(32, 0x3ff00000, 0x000ffc00, 0x000003ff);
        QList<uint32_t> pixels;
        for (uint32_t c = 0; c < 256; ++c) {
            const uint32_t wide = (c << 2) | (c >> 6);
            pixels << ((wide << 20) | (wide << 10) | wide);
        }
        QByteArray data = rows(deep, 256, pixels);
        QImage image = convertToRgb32(reinterpret_cast<const uchar*>(data.constData()), {256, 1}, deep);
        for (int c = 0; c < 256; ++c) QCOMPARE(image.pixel(c, 0), qRgb(c, c, c));

        const X11PixelLayout shallow = layout(16, 0xf800, 0x07e0, 0x001f);
        pixels.clear();
        for (uint32_t level = 0; level < 64; ++level)
            pixels << ((level % 32) << 11 | level << 5 | (level % 32));
        data = rows(shallow, 64, pixels);
        image = convertToRgb32(reinterpret_cast<const uchar*>(data.constData()), {64, 1}, shallow);
        for (int level = 0; level < 64; ++level) {
            const QRgb c = image.pixel(level, 0);
            // Narrowed again as an RGB16 screen does (the top bits), the level comes back.
            QCOMPARE(qRed(c) >> 3, level % 32);
            QCOMPARE(qGreen(c) >> 2, level);
        }
    }

    void sharedSegmentKinds_data() {
        QTest::addColumn<int>("depth");
        QTest::newRow("16 bits") << 16;
        QTest::newRow("24 bits") << 24;
        QTest::newRow("30 bits") << 30;
    }
    // The memfd is preferred on a local connection; the System V segment and plain GetImage,
    // the fallbacks, read the same pixels.
    void sharedSegmentKinds() {
        QFETCH(int, depth);
        if (!PrivateXvfb::installed()) QSKIP("needs Xvfb");
        const PrivateXvfb x(depth);
        QVERIFY(x.connection());
        paintRoot(x.connection(), x.root());

        X11ScreenGrabber memfd(x.connection(), x.root());
        const QImage viaMemfd = memfd.grab().copy();
        QCOMPARE(memfd.segmentKind(), X11ScreenGrabber::SegmentKind::Memfd);

        X11ScreenGrabber systemV(x.connection(), x.root());
        systemV.setMemfdAllowed(false);
        const QImage viaSystemV = systemV.grab().copy();
        QCOMPARE(systemV.segmentKind(), X11ScreenGrabber::SegmentKind::SystemV);

        X11ScreenGrabber plain(x.connection(), x.root());
        plain.setSharedMemoryAllowed(false);
        const QImage viaGetImage = plain.grab();
        QCOMPARE(plain.segmentKind(), X11ScreenGrabber::SegmentKind::None);

        QCOMPARE(viaMemfd.size(), QSize(97, 61));
        QCOMPARE(viaMemfd, viaGetImage);
        QCOMPARE(viaSystemV, viaGetImage);
        QVERIFY(viaGetImage.pixel(0, 0) != viaGetImage.pixel(96, 60));  // the colours are there
    }
};

QTEST_GUILESS_MAIN(X11PixelFormats)
#include "test_x11_pixel_formats.moc"
