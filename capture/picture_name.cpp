/*
 * Builds a picture's file name with the time stamp first, so that names sort in time order.
 */
#include "capture/picture_name.h"

QString pictureTimeStamp(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss_zzz"));
}

QString pictureFileName(const QDateTime& at, const QString& label, bool png) {
    return pictureTimeStamp(at) + QLatin1Char('_') + label +
           (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
}
