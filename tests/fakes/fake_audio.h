#pragma once
// Records what would have sounded, as "event:bell", "tone:660:200" or "file:<path>".
#include <QFileInfo>
#include <QStringList>
#include <optional>

#include "platform/errors.h"
#include "platform/services.h"

class FakeAudio : public Audio {
  public:
    QStringList played;
    std::optional<QString> serverError;  // as if no sound server ran: every play fails with it

    void playEvent(Event event) override {
        failIfNoServer();
        played << (event == Event::Bell ? QStringLiteral("event:bell")
                                        : QStringLiteral("event:dialog-error"));
    }
    void playTone(int frequencyHz, int durationMs) override {
        failIfNoServer();
        played << QStringLiteral("tone:%1:%2").arg(frequencyHz).arg(durationMs);
    }
    void playFile(const QString& path) override {
        // Like the decoder, a file that is gone fails before anything plays.
        if (!QFileInfo(path).isFile()) throw PlatformError(QStringLiteral("cannot open ") + path);
        failIfNoServer();
        played << QStringLiteral("file:") + path;
    }

  private:
    void failIfNoServer() {
        if (serverError) throw PlatformError(*serverError);
    }
};
