#include "platform/x11_screen_grabber.h"

#include <QtGui/qguiapplication_platform.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <xcb/shm.h>

#include <QGuiApplication>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/c_handles.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {

[[noreturn]] void grabFailed(const char* what) {
    throw PlatformError(QStringLiteral("画面を取り込めません: %1").arg(QString::fromLatin1(what)));
}

bool isChannelMask(uint32_t mask) {
    if (mask == 0 || std::popcount(mask) > 16) return false;
    const uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;  // one run of bits
}

const xcb_visualtype_t* rootVisual(const xcb_screen_t* screen) {
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth))
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual))
            if (visual.data->visual_id == screen->root_visual) return visual.data;
    return nullptr;
}

// A channel's levels taken to 0..255: level * 255 / largest level, rounded.
struct ChannelTable {
    explicit ChannelTable(uint32_t mask)
        : mask_(mask), shift_(std::countr_zero(mask)), levels_((mask >> shift_) + 1) {
        const uint32_t largest = uint32_t(levels_.size() - 1);
        for (uint32_t level = 0; level <= largest; ++level)
            levels_[level] = uint8_t((level * 255 + largest / 2) / largest);
    }
    uint32_t operator()(uint32_t pixel) const { return levels_[(pixel & mask_) >> shift_]; }

  private:
    uint32_t mask_;
    int shift_;
    std::vector<uint8_t> levels_;
};

// The layout of the root's pixels; TrueColor or DirectColor in 16 or 32 bits a pixel, least
// significant byte first (every X server on a PC).
X11PixelLayout pixelLayout(xcb_connection_t* c, xcb_window_t root, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) grabFailed("unsupported byte order");
    const xcb_screen_t* screen = nullptr;
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
        if (it.data->root == root) screen = it.data;
    const xcb_visualtype_t* visual = screen ? rootVisual(screen) : nullptr;
    if (!visual ||
        (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) ||
        !isChannelMask(visual->red_mask) || !isChannelMask(visual->green_mask) ||
        !isChannelMask(visual->blue_mask))
        grabFailed("unsupported colour depth");
    X11PixelLayout layout;
    layout.bitsPerPixel = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) {
            layout.bitsPerPixel = it.data->bits_per_pixel;
            layout.scanlinePad = it.data->scanline_pad;
        }
    if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 32) grabFailed("unsupported pixel size");
    if (layout.scanlinePad < 8 || layout.scanlinePad % 8 != 0) grabFailed("unsupported scanline pad");
    layout.redMask = visual->red_mask;
    layout.greenMask = visual->green_mask;
    layout.blueMask = visual->blue_mask;
    return layout;
}

// The local end of the connection: file descriptors can be passed only on a Unix socket.
bool isLocalConnection(xcb_connection_t* c) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return ::getsockname(xcb_get_file_descriptor(c), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

}  // namespace

QImage convertToRgb32(const uchar* pixels, QSize size, const X11PixelLayout& layout) {
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) grabFailed("out of memory");
    const ChannelTable red(layout.redMask), green(layout.greenMask), blue(layout.blueMask);
    const int stride = layout.bytesPerLine(size.width());
    for (int y = 0; y < size.height(); ++y) {
        const uchar* in = pixels + qsizetype(y) * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            uint32_t pixel = 0;
            if (layout.bitsPerPixel == 16) {
                uint16_t p16;
                std::memcpy(&p16, in + x * 2, 2);
                pixel = p16;
            } else {
                std::memcpy(&pixel, in + x * 4, 4);
            }
            out[x] = qRgb(int(red(pixel)), int(green(pixel)), int(blue(pixel)));
        }
    }
    return image;
}

X11ScreenGrabber::X11ScreenGrabber(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
    shmAvailable_ = version != nullptr;
    // A file descriptor sent over a connection that cannot carry it would end the connection.
    fdPassing_ =
        version &&
        (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2)) &&
        isLocalConnection(connection_);
}

X11ScreenGrabber::~X11ScreenGrabber() {
    // A picture still reading the segment keeps it mapped until the process ends.
    if (!segmentLent_) releaseSegment();
}

std::unique_ptr<X11ScreenGrabber> X11ScreenGrabber::fromApplication() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    xcb_connection_t* c = x11->connection();
    return std::make_unique<X11ScreenGrabber>(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
}

X11ScreenGrabber::RootFormat X11ScreenGrabber::rootFormat() const {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
    if (!geometry) grabFailed("no root window");
    return {{geometry->width, geometry->height}, pixelLayout(connection_, root_, geometry->depth)};
}

QImage X11ScreenGrabber::grab() {
    const RootFormat format = rootFormat();
    const size_t needed =
        size_t(format.layout.bytesPerLine(format.size.width())) * size_t(format.size.height());
    // While a picture still reads the kept segment (the frozen desktop under the range overlay,
    // say), a nested grab takes the plain path instead of overwriting it.
    if (shmAllowed_ && shmAvailable_ && !segmentLent_ && ensureSegment(needed)) {
        QImage image = grabShared(format);
        if (!image.isNull()) return image;
    }
    return grabPlain(format);
}

bool X11ScreenGrabber::ensureSegment(size_t needed) {
    if (shmAddr_ && shmSize_ == needed) return true;
    releaseSegment();
    if (fdPassing_ && memfdAllowed_ && attachMemfd(needed)) return true;
    return attachSystemV(needed);
}

// Nothing with an id that other processes could attach, and nothing left behind by a crash: the
// memory goes with the last mapping.
bool X11ScreenGrabber::attachMemfd(size_t needed) {
    UniqueFd fd(::memfd_create("kasumiro-screen", MFD_CLOEXEC));
    if (fd.get() < 0 || ::ftruncate(fd.get(), off_t(needed)) != 0) return false;
    void* addr = ::mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (addr == MAP_FAILED) return false;
    const uint32_t seg = xcb_generate_id(connection_);
    // xcb closes the descriptor it sends.
    Reply<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_shm_attach_fd_checked(connection_, seg, fd.release(), 0)));
    if (error) {
        ::munmap(addr, needed);
        fdPassing_ = false;  // the System V segment from now on
        return false;
    }
    shmSeg_ = seg;
    shmAddr_ = addr;
    shmSize_ = needed;
    segmentKind_ = SegmentKind::Memfd;
    return true;
}

bool X11ScreenGrabber::attachSystemV(size_t needed) {
    const int id = ::shmget(IPC_PRIVATE, needed, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = ::shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const uint32_t seg = xcb_generate_id(connection_);
    Reply<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, seg, uint32_t(id), 0)));
    // Marked for removal at once: the segment goes with the last user, even after a crash.
    ::shmctl(id, IPC_RMID, nullptr);
    if (error) {
        ::shmdt(addr);
        shmAvailable_ = false;  // a remote display, say: plain GetImage from now on
        return false;
    }
    shmSeg_ = seg;
    shmAddr_ = addr;
    shmSize_ = needed;
    segmentKind_ = SegmentKind::SystemV;
    return true;
}

void X11ScreenGrabber::releaseSegment() {
    if (!shmAddr_) return;
    xcb_shm_detach(connection_, shmSeg_);
    xcb_flush(connection_);
    if (segmentKind_ == SegmentKind::Memfd)
        ::munmap(shmAddr_, shmSize_);
    else
        ::shmdt(shmAddr_);
    shmAddr_ = nullptr;
    shmSize_ = 0;
}

QImage X11ScreenGrabber::grabShared(const RootFormat& format) {
    const QSize size = format.size;
    Reply<xcb_generic_error_t> error;
    xcb_generic_error_t* raw = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, root_, 0, 0, uint16_t(size.width()), uint16_t(size.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
        &raw));
    error.reset(raw);
    if (!reply) return {};
    const auto* pixels = static_cast<const uchar*>(shmAddr_);
    if (!format.layout.isRgb32()) return convertToRgb32(pixels, size, format.layout);
    // No copy: the picture reads the segment and gives it back when it goes. It is read-only, so
    // a painter on it works on a copy.
    segmentLent_ = true;
    return QImage(
        pixels, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32,
        [](void* self) { static_cast<X11ScreenGrabber*>(self)->segmentLent_ = false; }, this);
}

QImage X11ScreenGrabber::grabPlain(const RootFormat& format) const {
    const QSize size = format.size;
    xcb_generic_error_t* raw = nullptr;
    Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0,
                                          uint16_t(size.width()), uint16_t(size.height()), ~0u),
                            &raw));
    Reply<xcb_generic_error_t> error(raw);
    if (!reply) grabFailed("GetImage failed");
    const qint64 length = xcb_get_image_data_length(reply.get());
    if (length < qint64(format.layout.bytesPerLine(size.width())) * size.height()) grabFailed("short image");
    if (!format.layout.isRgb32()) return convertToRgb32(xcb_get_image_data(reply.get()), size, format.layout);
    xcb_get_image_reply_t* data = reply.release();
    // The reply holds the pixels; the image frees it when it goes.
    return QImage(
        xcb_get_image_data(data), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32,
        [](void* p) { std::free(p); }, data);
}
