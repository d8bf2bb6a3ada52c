#pragma once
// "自動スクショ": the fixed range captured every N minutes, or every N seconds in the hidden
// seconds mode.
#include <QObject>
#include <QTimer>

class CapturePipeline;
class Dialogs;
class ErrorReporter;
class Settings;

class TimedCapture : public QObject {
    Q_OBJECT
  public:
    TimedCapture(Settings& settings, Dialogs& dialogs, CapturePipeline& pipeline, ErrorReporter& reporter);

    bool enabled() const;
    bool inSeconds() const;
    bool running() const { return timer_.isActive(); }
    int intervalMs() const { return timer_.interval(); }

    // Start-up: the stored interval, and the timer running when it is stored on.
    void restoreStored();
    // Stores the switch and starts or stops the timer.
    void setEnabled(bool on);
    // Stores the interval's list entry; a running timer starts its count again.
    void setIntervalEntry(int entry);
    // Switches between minutes and seconds, stores it and says what it means.
    void toggleUnit();
    // Stops the timer and stores it off, whatever it was.
    void stop();
    // One tick of the timer.
    void tick();

  signals:
    void enabledChanged(bool on);
    void unitChanged(bool inSeconds);

  private:
    void applyInterval();

    Settings& settings_;
    Dialogs& dialogs_;
    CapturePipeline& pipeline_;
    ErrorReporter& reporter_;
    QTimer timer_;
};
