#pragma once
// Capture sounds through PulseAudio: tones and MP3 files (opened and decoded by libmpg123 on the
// worker) as PCM streams, the sound theme's event sounds through libcanberra. One worker thread
// makes every call into the sound server, so a slow or hung server never holds the window for
// long, and every wait of the worker's for the server is bounded.
#include <QString>
#include <QtGlobal>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/services.h"

class PulseAudio : public Audio {
  public:
    PulseAudio();
    ~PulseAudio() override;
    PulseAudio(const PulseAudio&) = delete;
    PulseAudio& operator=(const PulseAudio&) = delete;

    void playEvent(Event event) override;
    void playTone(int frequencyHz, int durationMs) override;
    void playFile(const QString& path) override;

    struct Worker;

  private:
    std::shared_ptr<Worker> worker_;  // shared with the thread, which may outlive us on a hung server
    std::thread thread_;
    std::future<QString> unanswered_;  // the last sound the window stopped waiting for
};

// A sine tone as 16-bit mono samples, with a short fade in and out so it does not click.
std::vector<qint16> sineTone(int frequencyHz, int durationMs, int sampleRate);
