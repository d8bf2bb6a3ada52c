#pragma once
// The whole X11 root window (every monitor) through MIT-SHM, with one shared segment kept for
// the run and made anew when the desktop size changes; plain GetImage where MIT-SHM is missing.
#include <atomic>
#include <memory>
#include <xcb/xcb.h>

#include "platform/services.h"

class X11ScreenGrabber : public ImmediateScreenGrabber {
public:
    X11ScreenGrabber(xcb_connection_t* connection, xcb_window_t root);
    ~X11ScreenGrabber() override;
    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

    // The running application's display, or nullptr when it is not on X11.
    static std::unique_ptr<X11ScreenGrabber> fromApplication();

    QImage grab() override;
    void setSharedMemoryAllowed(bool allowed) { shmAllowed_ = allowed; }

private:
    QSize rootSize() const;
    bool ensureSegment(QSize size);
    void releaseSegment();
    QImage grabShared(QSize size);
    QImage grabPlain(QSize size) const;

    xcb_connection_t* connection_;
    xcb_window_t root_;
    bool shmAllowed_ = true;
    bool shmAvailable_ = false;
    uint32_t shmSeg_ = 0;
    void* shmAddr_ = nullptr;
    size_t shmSize_ = 0;
    std::atomic<bool> segmentLent_ = false;  // a grabbed picture still reads the segment
};
