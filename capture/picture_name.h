#pragma once
#include <QDateTime>
#include <QString>

// "yyyy-mm-dd_hh-nn-ss_zzz": 24-hour clock, milliseconds, from one reading of the clock.
QString pictureTimeStamp(const QDateTime& at);
// time stamp + "_" + capture-kind label + ".png" or ".jpg"
QString pictureFileName(const QDateTime& at, const QString& label, bool png);
