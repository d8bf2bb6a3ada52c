#pragma once
// Picture files that cannot be shown: empty, cut off, or claiming a size no one could hold.
#include <zlib.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QtEndian>

#include "capture/image_encoders.h"

namespace hostile {

inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
                 crc.data());
    return chunk + body + crc;
}

// A well-formed PNG header that claims 60000 x 60000 pixels, with a few bytes of data.
inline QByteArray hugePng() {
    QByteArray ihdr(13, '\0');
    qToBigEndian(quint32(60000), ihdr.data());
    qToBigEndian(quint32(60000), ihdr.data() + 4);
    ihdr[8] = 8;
    ihdr[9] = 2;
    const QByteArray pixels = QByteArray::fromHex("789c636000000001000100");
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", pixels) +
           pngChunk("IEND", {});
}

// A baseline JPEG whose frame header claims 60000 x 60000 pixels.
inline QByteArray hugeJpeg() {
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray file = encodeJpeg(small, 90);
    const qsizetype sof = file.indexOf("\xFF\xC0");
    qToBigEndian(quint16(60000), file.data() + sof + 5);
    qToBigEndian(quint16(60000), file.data() + sof + 7);
    return file;
}

inline QImage sample() {
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, 90));
    return image;
}

// Name (with the extension the file carries) and contents.
inline QList<QPair<QString, QByteArray>> files() {
    const QByteArray png = encodePng(sample());
    const QByteArray jpeg = encodeJpeg(sample(), 90);
    return {
        {QStringLiteral("empty.png"), QByteArray()},
        {QStringLiteral("not-a-picture.png"), QByteArray("\x89PNG\r\n\x1a\nthis is no picture")},
        {QStringLiteral("cut-off.png"), png.left(png.size() / 2)},
        {QStringLiteral("huge.png"), hugePng()},
        {QStringLiteral("empty.jpg"), QByteArray()},
        {QStringLiteral("cut-off.jpg"), jpeg.left(jpeg.size() / 3)},
        {QStringLiteral("huge.jpg"), hugeJpeg()},
    };
}

}  // namespace hostile
