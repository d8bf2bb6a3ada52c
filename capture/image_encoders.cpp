// TEMPORARY until the real encoders land (not committed)
#include "capture/image_encoders.h"

#include <QBuffer>
QByteArray encodePng(const QImage& image) {
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return b;
}
QByteArray encodeJpeg(const QImage& image, int q) {
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "JPG", q);
    return b;
}
