/*
 * Takes a fixed capture through the pipeline each time a repeating timer fires. The on/off state,
 * the unit and the chosen interval entry live in the settings, and the timer's period is worked
 * out from them. The constructor leaves the timer stopped; restoreStored brings it in line with
 * the stored state. The pipeline can also switch it off through its timerMustStop signal.
 */
#include "capture/timed_capture.h"

#include "capture/capture_pipeline.h"
#include "common/error_reporter.h"
#include "platform/services.h"
#include "settings/choice_lists.h"
#include "settings/settings.h"

TimedCapture::TimedCapture(Settings& settings, Dialogs& dialogs, CapturePipeline& pipeline,
                           ErrorReporter& reporter)
    : settings_(settings), dialogs_(dialogs), pipeline_(pipeline), reporter_(reporter) {
    // Holds only until applyInterval sets the period from the settings.
    timer_.setInterval(100000);
    connect(&timer_, &QTimer::timeout, this, [this] { reporter_.run([this] { tick(); }); });
    connect(&pipeline_, &CapturePipeline::timerMustStop, this, &TimedCapture::stop);
}

bool TimedCapture::enabled() const { return settings_.flag(Setting::TimerEnabled); }
bool TimedCapture::inSeconds() const { return settings_.flag(Setting::TimerInSeconds); }

void TimedCapture::restoreStored() {
    applyInterval();
    if (enabled())
        timer_.start();
    else
        timer_.stop();
}

// The setting is a position in the interval list, and the text found there is the count. A text of
// "5" gives 5000 ms in seconds or 300000 ms in minutes.
void TimedCapture::applyInterval() {
    const int count = timerIntervals().value(settings_.number(Setting::TimerInterval)).toInt();
    // A running timer restarts its count with the new interval.
    timer_.setInterval(count * (inSeconds() ? 1000 : 60000));
}

void TimedCapture::setEnabled(bool on) {
    if (on)
        timer_.start();
    else
        timer_.stop();
    emit enabledChanged(on);
    settings_.store(Setting::TimerEnabled, on);
}

void TimedCapture::setIntervalEntry(int entry) {
    settings_.store(Setting::TimerInterval, entry);
    applyInterval();
}

void TimedCapture::toggleUnit() {
    const bool seconds = !inSeconds();
    settings_.store(Setting::TimerInSeconds, seconds);
    emit unitChanged(seconds);
    if (seconds)
        dialogs_.showMessage(QStringLiteral(
            "自動スクショの単位を「秒」に変更しました。\n\r\n\r【注意】\n\rパソコン性能によっては高負荷により"
            "操作不能になるかもしれまんせん。"
            "\n\rもしそうなった場合は、Kasumiro "
            "の設定をリセットするために、パソコンを再起動（もしくは電源ボタン長押しして強制停止）し、"
            "再起動後にKasumiroフォルダ内のファイル「ユーザー設定」を削除してください。"));
    else
        dialogs_.showMessage(QStringLiteral("自動スクショの単位を「分」に戻しました。"));
    // The entry itself is unchanged; storing it again recomputes the period with the unit stored
    // above.
    setIntervalEntry(settings_.number(Setting::TimerInterval));
}

void TimedCapture::stop() {
    // Stopped before any message box opens, so no tick runs while it is on screen.
    timer_.stop();
    // Also announces and stores the off state, so restoreStored will not start the timer again.
    setEnabled(false);
}

void TimedCapture::tick() { pipeline_.captureFixed(CaptureTrigger::FixedTimer); }
