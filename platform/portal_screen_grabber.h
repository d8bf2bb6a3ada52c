#pragma once
// The whole desktop through the desktop's Screenshot portal (org.freedesktop.portal.Screenshot),
// for Wayland sessions where no client may read the screen directly. The portal answers later
// with a Response signal on a request object; nothing here waits for it on the UI thread.
#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <memory>

#include "platform/services.h"

class PortalScreenGrabber : public ScreenGrabber {
  public:
    static constexpr std::chrono::milliseconds defaultAnswerTimeout{10000};

    // nullptr when there is no session bus, or no portal on it offering the Screenshot interface.
    // Asks the bus once and waits for that answer (starting the portal may take a moment).
    static std::unique_ptr<PortalScreenGrabber> connect();

    explicit PortalScreenGrabber(QDBusConnection bus);
    // Pending grabs are closed on the portal; neither of their callbacks runs.
    ~PortalScreenGrabber() override;
    PortalScreenGrabber(const PortalScreenGrabber&) = delete;
    PortalScreenGrabber& operator=(const PortalScreenGrabber&) = delete;

    // Every call is a request of its own; several may be pending at once.
    void grabDesktop(Done done, Failed failed) override;

    // How long a grab waits for the portal's answer before it fails; later answers are dropped.
    void setAnswerTimeout(std::chrono::milliseconds timeout) { answerTimeout_ = timeout; }

    struct SharedState;  // what the pending requests share with each other

  private:
    QDBusConnection bus_;
    std::chrono::milliseconds answerTimeout_ = defaultAnswerTimeout;
    std::shared_ptr<SharedState> shared_;
    std::unique_ptr<QObject> pending_;  // parent of the requests still waiting for an answer
};
