#include "capture/capture_pipeline.h"

#include <QScopeGuard>
#include <algorithm>

#include "capture/image_encoders.h"
#include "capture/picture_name.h"
#include "capture/range_overlay.h"
#include "common/error_reporter.h"
#include "pictures/picture_folder.h"
#include "pictures/size_cap.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "sound/capture_sound.h"

namespace {

const QString kNoRange = QStringLiteral("撮影範囲が未指定です。\n\r[スクショ範囲指定]を行ってください。");

// The wait before a grab, so the window that just left the screen is gone from it.
constexpr int kSettleMs = 200;

}  // namespace

QImage cutPicture(const QImage& desktop, int left, int top, int width, int height) {
    // A range that reaches past the desktop is clipped to it; nothing is left of an empty one.
    // Edges in 64 bits: stored values near the 32-bit limits must not wrap around.
    if (width <= 0 || height <= 0) return {};
    const qint64 x1 = std::max<qint64>(left, 0);
    const qint64 y1 = std::max<qint64>(top, 0);
    const qint64 x2 = std::min<qint64>(qint64(left) + width, desktop.width());
    const qint64 y2 = std::min<qint64>(qint64(top) + height, desktop.height());
    if (x1 >= x2 || y1 >= y2) return {};
    // A read-only view into the desktop picture, which the caller keeps while it uses the cut:
    // the pixels are read once by the encoder, so copying megabytes of them would be waste.
    const int bytesPerPixel = desktop.depth() / 8;
    return QImage(desktop.constScanLine(int(y1)) + x1 * bytesPerPixel, int(x2 - x1), int(y2 - y1),
                  desktop.bytesPerLine(), desktop.format());
}

CapturePipeline::CapturePipeline(CaptureServices services, Settings& settings, PictureFolder& folder,
                                 SizeCap& sizeCap, CaptureSound& sound, ErrorReporter& reporter)
    : services_(services),
      settings_(settings),
      folder_(folder),
      sizeCap_(sizeCap),
      sound_(sound),
      reporter_(reporter) {}

bool CapturePipeline::fixedRangeSet() const {
    return settings_.number(Setting::RangeLeft) != 0 || settings_.number(Setting::RangeTop) != 0 ||
           settings_.number(Setting::RangeWidth) != 0 || settings_.number(Setting::RangeHeight) != 0;
}

namespace {

void bringBack(const CapturePipeline::Hold& hold) {
    if (hold) hold->bringBack();
}

}  // namespace

void CapturePipeline::tell(const Hold& hold, const QString& message) {
    bringBack(hold);
    services_.dialogs.showMessage(message);
}

void CapturePipeline::grab(const Hold& hold, std::function<void(const QImage&)> then) {
    // An answer that comes at once belongs to the handler that asked, which reports its failure;
    // a later answer has no handler around it and reports its own. Either way the window is back
    // before the box shows: a box alone on the screen would end the program when it closes.
    auto answeredLater = std::make_shared<bool>(false);
    services_.screen.grabDesktop(
        [this, hold, answeredLater, then = std::move(then)](const QImage& desktop) {
            const auto steps = [&] {
                try {
                    then(desktop);
                } catch (...) {
                    bringBack(hold);
                    throw;
                }
            };
            if (*answeredLater)
                reporter_.run(steps);
            else
                steps();
        },
        [this, hold, answeredLater](const QString& reason) {
            bringBack(hold);
            if (!*answeredLater) throw PlatformError(reason);
            reporter_.report(reason);
        });
    *answeredLater = true;
}

void CapturePipeline::captureFixed(CaptureTrigger trigger, Hold hold) {
    const bool timer = trigger == CaptureTrigger::FixedTimer;
    if (!folder_.usable()) {
        if (timer) emit timerMustStop();
        tell(hold, folder_.unusableMessage(false));
        return;
    }
    if (!fixedRangeSet()) {
        emit timerMustStop();
        tell(hold, kNoRange);
        return;
    }
    grab(hold, [this, trigger, hold](const QImage& desktop) {
        const QImage cut =
            cutPicture(desktop, settings_.number(Setting::RangeLeft), settings_.number(Setting::RangeTop),
                       settings_.number(Setting::RangeWidth), settings_.number(Setting::RangeHeight));
        const bool saved = !cut.isNull() && save(cut, trigger, settings_.flag(Setting::FixedToClipboard));
        finish(hold, saved, false);
    });
}

bool CapturePipeline::folderReadyForButton() {
    if (folder_.usable()) return true;
    services_.dialogs.showMessage(folder_.unusableMessage(true));
    return false;
}

void CapturePipeline::captureRegion(CaptureTrigger trigger, int delayMs, Hold hold) {
    if (!folder_.usable()) {
        tell(hold, folder_.unusableMessage(false));
        return;
    }
    services_.clock.sleepMs(kSettleMs);
    grab(hold, [this, trigger, delayMs, hold](const QImage& desktop) {
        const std::optional<CaptureRect> chosen = chooseOn(desktop);
        if (!chosen) {
            emit overlayClosed();
            finish(hold, false, true);
            return;
        }
        const auto cutAndSave = [this, trigger, hold, r = *chosen](const QImage& picture) {
            const QImage cut = cutPicture(picture, r.left, r.top, r.right - r.left, r.bottom - r.top);
            emit overlayClosed();
            const bool saved =
                !cut.isNull() && save(cut, trigger, settings_.flag(Setting::RegionToClipboard));
            finish(hold, saved, true);
        };
        if (delayMs <= 0) {
            cutAndSave(desktop);
            return;
        }
        // The overlay is gone by now: the fresh grab shows the screen at the end of the wait.
        services_.clock.sleepMs(delayMs);
        grab(hold, cutAndSave);
    });
}

std::optional<CaptureRect> CapturePipeline::chooseOn(const QImage& desktop) {
    RangeOverlay overlay(desktop);
    return overlay.choose();
}

void CapturePipeline::chooseFixedRange(Hold hold) {
    services_.clock.sleepMs(kSettleMs);
    grab(hold, [this](const QImage& desktop) {
        const std::optional<CaptureRect> chosen = chooseOn(desktop);
        if (!chosen) return;
        // The window shows the new range even when the file cannot take it.
        const auto shown = qScopeGuard([this] { emit fixedRangeChanged(); });
        settings_.store({{Setting::RangeLeft, chosen->left},
                         {Setting::RangeTop, chosen->top},
                         {Setting::RangeHeight, chosen->bottom - chosen->top},
                         {Setting::RangeWidth, chosen->right - chosen->left}});
    });
}

bool CapturePipeline::save(const QImage& cut, CaptureTrigger trigger, bool toClipboard) {
    const bool png = settings_.number(Setting::PictureFormat) == 0;
    // The clipboard keeps its picture long after the desktop picture is gone: it gets a copy.
    if (toClipboard) services_.clipboard.setImage(cut.copy());
    const QByteArray encoded = png ? encodePng(cut) : encodeJpeg(cut, 90);
    const QString name = pictureFileName(services_.clock.now(), fileLabel(trigger), png);
    writeNewFile(folder_.folder(), name, encoded);
    return true;
}

void CapturePipeline::finish(const Hold& hold, bool saved, bool afterOverlay) {
    if (const std::optional<QString> notice = folder_.refresh()) tell(hold, *notice);
    if (const std::optional<qint64> cap = sizeCap_.limitBytes())
        if (const std::optional<QString> stuck = folder_.enforceSizeCap(*cap)) {
            bringBack(hold);
            services_.dialogs.showError(*stuck);
        }
    if (afterOverlay) emit overlayClosed();
    sound_.afterCapture(saved);
}
