#pragma once
// The whole Wayland desktop through wlr-screencopy (sway and other wlroots compositors), on a
// connection of its own beside Qt's. Every monitor is copied into shared memory kept for the
// run and laid out into one picture by its logical position (see output_layout.h).
#include <QImage>
#include <memory>

#include "platform/output_layout.h"
#include "platform/services.h"

class ScreencopySession;  // the raw Wayland side, kept inside the .cpp

class WlrScreencopyGrabber : public ImmediateScreenGrabber {
  public:
    explicit WlrScreencopyGrabber(std::unique_ptr<ScreencopySession> session);  // see connect()
    // nullptr when there is no Wayland display or it offers no screencopy; the caller then
    // falls back to another way (the desktop portal).
    static std::unique_ptr<WlrScreencopyGrabber> connect();
    ~WlrScreencopyGrabber() override;
    WlrScreencopyGrabber(const WlrScreencopyGrabber&) = delete;
    WlrScreencopyGrabber& operator=(const WlrScreencopyGrabber&) = delete;

    // Format_RGB32 without the cursor. Throws PlatformError when a monitor cannot be copied, the
    // compositor goes away, or it does not answer within about two seconds.
    QImage grab() override;

    // How the last picture was laid out, to map logical desktop coordinates into it.
    const DesktopLayout& lastLayout() const { return lastLayout_; }

  private:
    std::unique_ptr<ScreencopySession> session_;
    DesktopLayout lastLayout_;
};
