#pragma once
// Keeps a window off the screen while a capture runs, and brings it back when the last holder
// lets go, also when the capture failed: a hidden window would otherwise be lost to the user.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/services.h"

class OffScreen {
  public:
    enum class Return {
        Quietly,  // shown again as it was
        ToFront,  // shown again in front of others, after the same settling wait as when it left
    };

    static std::shared_ptr<OffScreen> hide(QWidget& window, Clock& clock, Return how) {
        return std::shared_ptr<OffScreen>(new OffScreen(window, clock, how));
    }

    ~OffScreen() {
        if (!window_) return;
        if (how_ == Return::Quietly) {
            window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
            window_->show();
            return;
        }
        clock_.sleepMs(kSettleMs);
        window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        window_->show();
        window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
        window_->raise();
        window_->activateWindow();
    }

    OffScreen(const OffScreen&) = delete;
    OffScreen& operator=(const OffScreen&) = delete;

  private:
    // The wait after the window leaves, so the desktop no longer shows it.
    static constexpr int kSettleMs = 200;

    OffScreen(QWidget& window, Clock& clock, Return how) : window_(&window), clock_(clock), how_(how) {
        window.setWindowState(window.windowState() | Qt::WindowMinimized);
        window.hide();
        if (how_ == Return::ToFront) clock_.sleepMs(kSettleMs);
    }

    QPointer<QWidget> window_;
    Clock& clock_;
    Return how_;
};
