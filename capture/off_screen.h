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

    ~OffScreen() { bringBack(); }

    // Brings the window back now, before its holders let go: a box must never be the only
    // window on the screen, or closing it would end the program. Later calls do nothing.
    void bringBack() {
        if (!window_) return;
        QWidget& window = *window_;
        window_.clear();
        if (how_ == Return::Quietly) {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.show();
            return;
        }
        clock_.sleepMs(kSettleMs);
        window.setAttribute(Qt::WA_ShowWithoutActivating, true);
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.setAttribute(Qt::WA_ShowWithoutActivating, false);
        window.raise();
        window.activateWindow();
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
