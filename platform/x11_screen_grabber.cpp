#include "platform/x11_screen_grabber.h"

#include <QtGui/qguiapplication_platform.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <QGuiApplication>
#include <cstdlib>

#include "platform/c_handles.h"
#include "platform/errors.h"

namespace {

[[noreturn]] void grabFailed(const char* what) {
    throw PlatformError(QStringLiteral("画面を取り込めません: %1").arg(QString::fromLatin1(what)));
}

// The root's pixels must be 24-bit colour in 32-bit units, B G R X in memory: Format_RGB32.
void checkPixelFormat(xcb_connection_t* c, uint8_t depth) {
    if (depth != 24 && depth != 32) grabFailed("unsupported colour depth");
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) grabFailed("unsupported byte order");
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth && it.data->bits_per_pixel != 32) grabFailed("unsupported pixel size");
}

}  // namespace

X11ScreenGrabber::X11ScreenGrabber(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
    shmAvailable_ = version != nullptr;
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

QSize X11ScreenGrabber::rootSize() const {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
    if (!geometry) grabFailed("no root window");
    checkPixelFormat(connection_, geometry->depth);
    return {geometry->width, geometry->height};
}

QImage X11ScreenGrabber::grab() {
    const QSize size = rootSize();
    // While a picture still reads the kept segment (the frozen desktop under the range overlay,
    // say), a nested grab takes the plain path instead of overwriting it.
    if (shmAllowed_ && shmAvailable_ && !segmentLent_ && ensureSegment(size)) {
        QImage image = grabShared(size);
        if (!image.isNull()) return image;
    }
    return grabPlain(size);
}

bool X11ScreenGrabber::ensureSegment(QSize size) {
    const size_t needed = size_t(size.width()) * size_t(size.height()) * 4;
    if (shmAddr_ && shmSize_ == needed) return true;
    releaseSegment();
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
    return true;
}

void X11ScreenGrabber::releaseSegment() {
    if (!shmAddr_) return;
    xcb_shm_detach(connection_, shmSeg_);
    xcb_flush(connection_);
    ::shmdt(shmAddr_);
    shmAddr_ = nullptr;
    shmSize_ = 0;
}

QImage X11ScreenGrabber::grabShared(QSize size) {
    Reply<xcb_generic_error_t> error;
    xcb_generic_error_t* raw = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, root_, 0, 0, uint16_t(size.width()), uint16_t(size.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
        &raw));
    error.reset(raw);
    if (!reply) return {};
    // No copy: the picture reads the segment and gives it back when it goes. It is read-only, so
    // a painter on it works on a copy.
    segmentLent_ = true;
    return QImage(
        static_cast<const uchar*>(shmAddr_), size.width(), size.height(), size.width() * 4,
        QImage::Format_RGB32, [](void* self) { static_cast<X11ScreenGrabber*>(self)->segmentLent_ = false; },
        this);
}

QImage X11ScreenGrabber::grabPlain(QSize size) const {
    xcb_generic_error_t* raw = nullptr;
    Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0,
                                          uint16_t(size.width()), uint16_t(size.height()), ~0u),
                            &raw));
    Reply<xcb_generic_error_t> error(raw);
    if (!reply) grabFailed("GetImage failed");
    const int length = xcb_get_image_data_length(reply.get());
    if (length < size.width() * size.height() * 4) grabFailed("short image");
    xcb_get_image_reply_t* data = reply.release();
    // The reply holds the pixels; the image frees it when it goes.
    return QImage(
        xcb_get_image_data(data), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32,
        [](void* p) { std::free(p); }, data);
}
