#pragma once
// Runs an action for the events a widget gets, before the widget itself. The action returns true
// for an event it handled in full, which the widget then does not see.
#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

class EventHook : public QObject {
    Q_OBJECT
  public:
    EventHook(QObject* watched, std::function<bool(QEvent*)> action)
        : QObject(watched), action_(std::move(action)) {
        watched->installEventFilter(this);
    }

    // Stops the action: for an owner that goes before the watched widget, whose last events
    // (focus out, leave) would otherwise reach a half-destroyed owner.
    void disarm() { action_ = nullptr; }

  protected:
    bool eventFilter(QObject*, QEvent* event) override { return action_ && action_(event); }

  private:
    std::function<bool(QEvent*)> action_;
};
