#pragma once
// The whole X11 root window (every monitor) through MIT-SHM, with one shared segment kept for
// the run and made anew when the desktop size changes; plain GetImage where MIT-SHM is missing.
// The segment is a memfd handed to the server where it takes one (a local connection, MIT-SHM
// 1.2), else a System V segment. Screens of 16 or 30 bits a pixel are converted to 24-bit colour.
#include <xcb/xcb.h>

#include <atomic>
#include <memory>

#include "platform/services.h"

// How the root window's pixels lie in memory, as the server's setup and root visual say.
struct X11PixelLayout {
    int bitsPerPixel = 32;
    int scanlinePad = 32;
    uint32_t redMask = 0xff0000, greenMask = 0xff00, blueMask = 0xff;
    // B G R X bytes, which QImage::Format_RGB32 reads as they are.
    bool isRgb32() const {
        return bitsPerPixel == 32 && redMask == 0xff0000 && greenMask == 0xff00 && blueMask == 0xff;
    }
    int bytesPerLine(int width) const {
        const int bits = width * bitsPerPixel;
        return (bits + scanlinePad - 1) / scanlinePad * scanlinePad / 8;
    }
};

// The pixels of a 16-bit or 30-bit screen (any masks of up to 16 bits a channel, in 16 or 32 bits
// a pixel, least significant byte first) as 24-bit colour: each channel's level is taken linearly
// to the nearest of 256 (level * 255 / largest level, rounded), as ImageMagick's import reads a
// screen; a colour drawn in 8 bits on a 30-bit screen reads back as drawn.
QImage convertToRgb32(const uchar* pixels, QSize size, const X11PixelLayout& layout);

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
    // Off: the System V segment even where the server takes a memfd (for tests and benchmarks).
    void setMemfdAllowed(bool allowed) { memfdAllowed_ = allowed; }

    enum class SegmentKind { None, Memfd, SystemV };
    // The kind of the segment kept now; None before the first shared grab or without MIT-SHM.
    SegmentKind segmentKind() const { return shmAddr_ ? segmentKind_ : SegmentKind::None; }

  private:
    struct RootFormat {
        QSize size;
        X11PixelLayout layout;
    };
    RootFormat rootFormat() const;
    bool ensureSegment(size_t needed);
    bool attachMemfd(size_t needed);
    bool attachSystemV(size_t needed);
    void releaseSegment();
    QImage grabShared(const RootFormat& format);
    QImage grabPlain(const RootFormat& format) const;

    xcb_connection_t* connection_;
    xcb_window_t root_;
    bool shmAllowed_ = true;
    bool shmAvailable_ = false;
    bool fdPassing_ = false;  // MIT-SHM 1.2 on a local socket
    bool memfdAllowed_ = true;
    SegmentKind segmentKind_ = SegmentKind::None;
    uint32_t shmSeg_ = 0;
    void* shmAddr_ = nullptr;
    size_t shmSize_ = 0;
    std::atomic<bool> segmentLent_ = false;  // a grabbed picture still reads the segment
};
