#pragma once
#include <QByteArray>
#include <QImage>
QByteArray encodePng(const QImage& image);
QByteArray encodeJpeg(const QImage& image, int quality = 90);
