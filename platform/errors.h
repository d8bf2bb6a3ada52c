#pragma once
// A failure of an outside operation (file, decoder, display). It ends the handler that was
// running; the handler wrapper shows its text in one error box.
#include <QString>
#include <cstring>
#include <stdexcept>

class PlatformError : public std::runtime_error {
  public:
    explicit PlatformError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// The system's words for an errno value.
inline QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
