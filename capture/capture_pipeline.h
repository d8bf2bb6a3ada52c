#pragma once
// Every capture's steps: check, grab, cut, save; then refresh the folder, apply the size cap and
// play the sound, in that order. The grab may answer at once (X11) or later (a desktop portal):
// the rest runs when the picture arrives, and the window stays responsive meanwhile.
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "capture/capture_trigger.h"
#include "capture/off_screen.h"
#include "capture/range_overlay.h"

class CaptureSound;
class ErrorReporter;
class PictureFolder;
class Settings;
class SizeCap;
class Clipboard;
class Clock;
class Dialogs;
class ScreenGrabber;

// The outside services a capture uses.
struct CaptureServices {
    ScreenGrabber& screen;
    Clipboard& clipboard;
    Clock& clock;
    Dialogs& dialogs;
};

class CapturePipeline : public QObject {
    Q_OBJECT
  public:
    // Kept alive until a capture is over, whatever its outcome: the caller's window stays off
    // the screen until then, or until a box is about to show.
    using Hold = std::shared_ptr<OffScreen>;

    CapturePipeline(CaptureServices services, Settings& settings, PictureFolder& folder, SizeCap& sizeCap,
                    CaptureSound& sound, ErrorReporter& reporter);

    // The fixed range from a fresh grab. Without a folder or a range it says so; a timer
    // capture then stops the timer first.
    void captureFixed(CaptureTrigger trigger, Hold hold = {});
    // A rectangle clicked on the frozen desktop; with a delay, cut from a grab made after it.
    void captureRegion(CaptureTrigger trigger, int delayMs = 0, Hold hold = {});
    // A button's per-shot capture needs the folder before the window leaves the screen; says so
    // when it is not there.
    bool folderReadyForButton();
    // "スクショ範囲指定": the fixed range is clicked on the frozen desktop and stored.
    void chooseFixedRange(Hold hold = {});

    bool fixedRangeSet() const;

  signals:
    // Before the message that no range is set, so the timer stops before any box shows.
    void timerMustStop();
    // The per-shot overlay is gone: the window may come back.
    void overlayClosed();
    void fixedRangeChanged();

  private:
    void grab(const Hold& hold, std::function<void(const QImage&)> then);
    // Shows a box, with the held window back first.
    void tell(const Hold& hold, const QString& message);
    static std::optional<CaptureRect> chooseOn(const QImage& desktop);
    bool save(const QImage& cut, CaptureTrigger trigger, bool toClipboard);
    // Refreshes the folder, applies the cap, and plays the sound for a saved picture.
    void finish(const Hold& hold, bool saved, bool afterOverlay);

    CaptureServices services_;
    Settings& settings_;
    PictureFolder& folder_;
    SizeCap& sizeCap_;
    CaptureSound& sound_;
    ErrorReporter& reporter_;
};

// The range of the desktop picture, clipped to it; null when nothing is left. The cut reads the
// desktop picture: keep that alive while the cut is used.
QImage cutPicture(const QImage& desktop, int left, int top, int width, int height);
