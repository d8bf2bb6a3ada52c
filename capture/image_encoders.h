#pragma once
// The two picture formats the program writes. Both take a Format_RGB32 (or any) QImage and
// return the whole file; both throw PlatformError when the encoder fails.
#include <QByteArray>
#include <QImage>

// PNG: IHDR, IDAT and IEND only; 8-bit RGB (colour type 2); adaptive row filters and a
// zlib stream of level 7 (libdeflate; the flattest strips at level 8). Large pictures are compressed in
// strips on two threads and the strips joined into one stream, so the file decodes as any other.
enum class PngThreads { Auto, One };
QByteArray encodePng(const QImage& image, PngThreads threads = PngThreads::Auto);

// Baseline JPEG with three components (4:2:0).
QByteArray encodeJpeg(const QImage& image, int quality = 90);

// Below this many pixels a second thread costs more than it saves.
inline constexpr qsizetype kPngParallelPixels = 128 * 1024;
