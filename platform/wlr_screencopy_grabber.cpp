#include "platform/wlr_screencopy_grabber.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QPainter>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/c_handles.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"
#include "platform/wayland_connection.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

// Longest wait for any answer of the compositor; a hung compositor must not hang the program.
constexpr std::chrono::milliseconds kAnswerLimit{2000};

[[noreturn]] void grabFailed(const QString& why) {
    throw PlatformError(QStringLiteral("画面を取り込めません: %1").arg(why));
}

void releaseOutput(wl_output* output) {
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output);
    else
        wl_output_destroy(output);
}

// What the compositor wants one monitor's copy written into.
struct BufferSpec {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    bool operator==(const BufferSpec&) const = default;
    size_t bytes() const { return size_t(stride) * height; }
};

bool isSupportedFormat(uint32_t format) {
    // Both are B, G, R, X/A bytes in memory, as QImage::Format_RGB32 is on little-endian machines.
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888;
}

// Our view of a buffer's shared memory. Shared, as a picture may be lent it; the compositor writes
// into it only when we ask, and we never ask again for a buffer whose memory is lent.
class Mapping {
  public:
    Mapping(uchar* address, size_t size) : address_(address), size_(size) {}
    ~Mapping() { ::munmap(address_, size_); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    uchar* address() const { return address_; }

  private:
    uchar* address_;
    size_t size_;
};

// Shared memory the compositor copies one monitor into; kept while the monitor's size holds.
class ShmBuffer {
  public:
    ShmBuffer(wl_shm* shm, const BufferSpec& spec) : spec_(spec) {
        if (spec.width == 0 || spec.height == 0 || spec.stride < uint64_t(spec.width) * 4 ||
            spec.bytes() > size_t(std::numeric_limits<int32_t>::max()))
            grabFailed(QStringLiteral("the compositor asked for an impossible buffer (%1x%2, %3 bytes a row)")
                           .arg(spec.width)
                           .arg(spec.height)
                           .arg(spec.stride));
        const UniqueFd memory(::memfd_create("kasumiro-screencopy", MFD_CLOEXEC));
        if (memory.get() < 0) grabFailed(QStringLiteral("no shared memory: %1").arg(systemReason(errno)));
        if (::ftruncate(memory.get(), off_t(spec.bytes())) < 0)
            grabFailed(QStringLiteral("no shared memory: %1").arg(systemReason(errno)));
        void* address = ::mmap(nullptr, spec.bytes(), PROT_READ | PROT_WRITE, MAP_SHARED, memory.get(), 0);
        if (address == MAP_FAILED)
            grabFailed(QStringLiteral("no shared memory: %1").arg(systemReason(errno)));
        mapping_ = std::make_shared<Mapping>(static_cast<uchar*>(address), spec.bytes());
        // The pool may go at once: the buffer keeps the memory, and the socket took its own copy of the fd.
        const Proxy<wl_shm_pool, wl_shm_pool_destroy> pool(
            wl_shm_create_pool(shm, memory.get(), int32_t(spec.bytes())));
        buffer_.reset(wl_shm_pool_create_buffer(pool.get(), 0, int32_t(spec.width), int32_t(spec.height),
                                                int32_t(spec.stride), spec.format));
    }

    const BufferSpec& spec() const { return spec_; }
    wl_buffer* buffer() const { return buffer_.get(); }
    const uchar* pixels() const { return mapping_->address(); }

    // The memory as a picture, without a copy: the fresh pages of a copy cost more than the copy
    // (4.5 ms at 1920x1080, 20 ms at 3840x2160). The picture keeps the memory; the buffer is not
    // written again while it does.
    QImage lend() {
        const BufferSpec& spec = spec_;
        // Format_RGB32 wants the unused top byte set.
        for (uint32_t row = 0; row < spec.height; ++row) {
            auto* pixel = reinterpret_cast<uint32_t*>(mapping_->address() + size_t(row) * spec.stride);
            std::transform(pixel, pixel + spec.width, pixel, [](uint32_t p) { return p | 0xff000000u; });
        }
        using Keeper = std::shared_ptr<Mapping>;
        auto keeper = std::make_unique<Keeper>(mapping_);
        QImage picture(
            mapping_->address(), int(spec.width), int(spec.height), qsizetype(spec.stride),
            QImage::Format_RGB32, [](void* kept) { std::unique_ptr<Keeper>(static_cast<Keeper*>(kept)); },
            keeper.get());
        if (picture.isNull()) grabFailed(QStringLiteral("not enough memory"));
        keeper.release();  // the picture's now
        return picture;
    }
    bool lent() const { return mapping_.use_count() > 1; }

  private:
    BufferSpec spec_;
    std::shared_ptr<Mapping> mapping_;
    Proxy<wl_buffer, wl_buffer_destroy> buffer_;
};

// One copy of one monitor, from the request to ready or failed.
struct Frame {
    Proxy<zwlr_screencopy_frame_v1, zwlr_screencopy_frame_v1_destroy> proxy;
    std::optional<BufferSpec> offer;  // the shared-memory buffer the compositor accepts
    bool described = false;           // every buffer kind offered; the copy may be asked for
    bool ready = false;
    bool failed = false;
    uint32_t flags = 0;

    bool active() const { return proxy != nullptr; }
};

struct Output {
    uint32_t globalName = 0;
    QString name;
    Proxy<wl_output, releaseOutput> proxy;
    Proxy<zxdg_output_v1, zxdg_output_v1_destroy> xdgOutput;
    QPoint logicalPosition;  // from xdg-output
    QSize logicalSize;
    QPoint compositorPosition;  // wl_output's own, for a compositor without xdg-output
    int scale = 1;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;  // how the copy is turned against what the user sees
    bool gone = false;  // removed by the compositor; dropped before the next capture
    std::unique_ptr<ShmBuffer> buffer;
    Frame frame;

    QString label() const { return name.isEmpty() ? QStringLiteral("#%1").arg(globalName) : name; }

    bool turnedQuarter() const { return transform % 2 == 1; }  // 90 or 270 degrees, flipped or not

    // The copy's size once turned upright.
    QSize uprightSize() const {
        const QSize size(int(buffer->spec().width), int(buffer->spec().height));
        return turnedQuarter() ? size.transposed() : size;
    }

    // Position and size apart: a QRect of the compositor's numbers could overflow its right edge.
    OutputGeometry geometry() const {
        if (logicalSize.isValid() && !logicalSize.isEmpty())
            return {logicalPosition, logicalSize, uprightSize()};
        return {compositorPosition, uprightSize() / std::max(scale, 1), uprightSize()};
    }
};

Output& outputOf(void* data) { return *static_cast<Output*>(data); }
Frame& frameOf(void* data) { return *static_cast<Frame*>(data); }

const wl_output_listener kOutputListener = {
    .geometry =
        [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
           int32_t transform) {
            outputOf(data).compositorPosition = {x, y};
            outputOf(data).transform = transform;
        },
    .mode = [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
    .done = [](void*, wl_output*) {},
    .scale = [](void* data, wl_output*, int32_t factor) { outputOf(data).scale = factor; },
    .name =
        [](void* data, wl_output*, const char* name) {
            if (outputOf(data).name.isEmpty()) outputOf(data).name = QString::fromUtf8(name);
        },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
            outputOf(data).logicalPosition = {x, y};
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
            outputOf(data).logicalSize = {width, height};
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1*,
               const char* name) { outputOf(data).name = QString::fromUtf8(name); },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    .buffer =
        [](void* data, zwlr_screencopy_frame_v1* proxy, uint32_t format, uint32_t width, uint32_t height,
           uint32_t stride) {
            frameOf(data).offer = BufferSpec{format, width, height, stride};
            // Before version 3 this is the only buffer event and the copy may follow at once.
            if (zwlr_screencopy_frame_v1_get_version(proxy) <
                ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION)
                frameOf(data).described = true;
        },
    .flags = [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) { frameOf(data).flags = flags; },
    .ready = [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t,
                uint32_t) { frameOf(data).ready = true; },
    .failed = [](void* data, zwlr_screencopy_frame_v1*) { frameOf(data).failed = true; },
    .damage = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    .buffer_done = [](void* data, zwlr_screencopy_frame_v1*) { frameOf(data).described = true; },
};

// Copies one monitor's rows into a picture at a point, upright and with the unused top byte set,
// as Format_RGB32 expects. Only the part that lies on the picture is written.
void copyRows(const ShmBuffer& buffer, bool yInverted, QImage& into, QPoint at) {
    const BufferSpec& spec = buffer.spec();
    const qint64 left = std::max<qint64>(at.x(), 0);
    const qint64 right = std::min<qint64>(qint64(at.x()) + spec.width, into.width());
    const qint64 top = std::max<qint64>(at.y(), 0);
    const qint64 bottom = std::min<qint64>(qint64(at.y()) + spec.height, into.height());
    if (left >= right || top >= bottom) return;
    for (qint64 y = top; y < bottom; ++y) {
        const qint64 row = y - at.y();
        const qint64 sourceRow = yInverted ? qint64(spec.height) - 1 - row : row;
        const auto* from =
            reinterpret_cast<const uint32_t*>(buffer.pixels() + size_t(sourceRow) * spec.stride) +
            (left - at.x());
        auto* to = reinterpret_cast<uint32_t*>(into.scanLine(int(y))) + left;
        std::transform(from, from + (right - left), to, [](uint32_t pixel) { return pixel | 0xff000000u; });
    }
}

// A rotated or mirrored monitor's copy is in the panel's own orientation; this turns it the way
// the user sees it.
QImage turnUpright(const QImage& copy, int32_t transform) {
    const int quarterTurns = transform % 4;
    const QImage turned =
        quarterTurns == 0 ? copy : copy.transformed(QTransform().rotate(90.0 * quarterTurns));
    return transform >= WL_OUTPUT_TRANSFORM_FLIPPED ? turned.mirrored(true, false) : turned;
}

// One monitor into its rectangle of the desktop picture: 1:1 when the sizes agree, else enlarged
// (pixels repeated at a whole-number ratio so edges stay sharp, smoothed otherwise).
void drawOutput(const Output& output, QImage& desktop, const QRect& target) {
    if (!target.intersects(desktop.rect())) return;
    const ShmBuffer& buffer = *output.buffer;
    const bool yInverted = output.frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    const bool upright = output.transform == WL_OUTPUT_TRANSFORM_NORMAL;
    if (upright && target.size() == output.uprightSize()) {
        copyRows(buffer, yInverted, desktop, target.topLeft());
        return;
    }
    QImage copy(int(buffer.spec().width), int(buffer.spec().height), QImage::Format_RGB32);
    if (copy.isNull()) grabFailed(QStringLiteral("not enough memory"));
    copyRows(buffer, yInverted, copy, {0, 0});
    const QImage own = upright ? copy : turnUpright(copy, output.transform);
    const QSize size = own.size();
    if (target.size() == size) {
        QPainter(&desktop).drawImage(target.topLeft(), own);
        return;
    }
    const bool wholeRatio = target.width() % size.width() == 0 && target.height() % size.height() == 0;
    QPainter painter(&desktop);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target.topLeft(),
                      own.scaled(target.size(), Qt::IgnoreAspectRatio,
                                 wholeRatio ? Qt::FastTransformation : Qt::SmoothTransformation));
}

// Ends every frame when a capture ends, however it ends; the compositor then drops any copy
// still under way.
class FramesInFlight {
  public:
    explicit FramesInFlight(std::vector<std::unique_ptr<Output>>& outputs) : outputs_(outputs) {}
    ~FramesInFlight() {
        for (auto& output : outputs_) output->frame = {};
    }
    FramesInFlight(const FramesInFlight&) = delete;
    FramesInFlight& operator=(const FramesInFlight&) = delete;

  private:
    std::vector<std::unique_ptr<Output>>& outputs_;
};

bool coversWhole(const std::vector<QRect>& targets, QSize size) {
    QRegion covered;
    for (const QRect& target : targets) covered += target;
    return covered == QRegion(QRect(QPoint(0, 0), size));
}

}  // namespace

// The Wayland connection and everything bound on it. Proxies are members in the order they must
// go: the connection last.
class ScreencopySession {
  public:
    explicit ScreencopySession(std::unique_ptr<WaylandConnection> connection)
        : connection_(std::move(connection)) {}

    // Binds the globals and learns every monitor's place. False when screencopy is missing.
    bool start() {
        registry_.reset(wl_display_get_registry(connection_->display()));
        wl_registry_add_listener(registry_.get(), &kRegistryListener, this);
        refreshOutputs();
        return shm_ && screencopy_;
    }

    QImage grabDesktop(DesktopLayout& layout) {
        if (connection_->lost()) grabFailed(connection_->failure());
        refreshOutputs();
        if (outputs_.empty()) grabFailed(QStringLiteral("the compositor reports no monitor"));
        const FramesInFlight frames(outputs_);
        for (auto& output : outputs_) requestFrame(*output);
        waitUntil([this] { return framesSettled([](const Frame& f) { return f.described; }); },
                  QStringLiteral("the buffer description"));
        for (auto& output : inCapture()) copyInto(*output);
        waitUntil([this] { return framesSettled([](const Frame& f) { return f.ready; }); },
                  QStringLiteral("the copy"));
        for (auto& output : inCapture())
            if (output->frame.failed)
                grabFailed(QStringLiteral("the compositor could not copy monitor %1").arg(output->label()));
        return compose(layout);
    }

  private:
    static void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
        static_cast<ScreencopySession*>(data)->addGlobal(name, interface, version);
    }
    static void onGlobalRemove(void* data, wl_registry*, uint32_t name) {
        for (auto& output : static_cast<ScreencopySession*>(data)->outputs_)
            if (output->globalName == name) output->gone = true;
    }
    static constexpr wl_registry_listener kRegistryListener = {.global = onGlobal,
                                                               .global_remove = onGlobalRemove};

    void addGlobal(uint32_t name, const char* interface, uint32_t version) {
        wl_registry* registry = registry_.get();
        if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            shm_.reset(bindGlobal<wl_shm>(registry, name, wl_shm_interface, version, 1));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
            screencopy_.reset(bindGlobal<zwlr_screencopy_manager_v1>(
                registry, name, zwlr_screencopy_manager_v1_interface, version, 3));
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
            xdgOutputManager_.reset(bindGlobal<zxdg_output_manager_v1>(
                registry, name, zxdg_output_manager_v1_interface, version, 3));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            auto output = std::make_unique<Output>();
            output->globalName = name;
            output->proxy.reset(bindGlobal<wl_output>(registry, name, wl_output_interface, version, 4));
            wl_output_add_listener(output->proxy.get(), &kOutputListener, output.get());
            outputs_.push_back(std::move(output));
        }
    }

    // Picks up monitors added, removed or moved since the last capture.
    void refreshOutputs() {
        roundtrip();
        std::erase_if(outputs_, [](const auto& output) { return output->gone; });
        if (!xdgOutputManager_) return;
        bool asked = false;
        for (auto& output : outputs_) {
            if (output->xdgOutput) continue;
            output->xdgOutput.reset(
                zxdg_output_manager_v1_get_xdg_output(xdgOutputManager_.get(), output->proxy.get()));
            zxdg_output_v1_add_listener(output->xdgOutput.get(), &kXdgOutputListener, output.get());
            asked = true;
        }
        if (asked) roundtrip();
    }

    void requestFrame(Output& output) {
        output.frame = {};
        output.frame.proxy.reset(zwlr_screencopy_manager_v1_capture_output(
            screencopy_.get(), 0 /* no cursor */, output.proxy.get()));
        zwlr_screencopy_frame_v1_add_listener(output.frame.proxy.get(), &kFrameListener, &output.frame);
    }

    // Monitors whose frame is still wanted: asked for in this capture and not removed since.
    std::vector<Output*> inCapture() const {
        std::vector<Output*> result;
        for (const auto& output : outputs_)
            if (output->frame.active() && !output->gone) result.push_back(output.get());
        return result;
    }

    template <class Reached>
    bool framesSettled(Reached reached) const {
        return std::ranges::all_of(inCapture(), [&](const Output* output) {
            return reached(output->frame) || output->frame.failed;
        });
    }

    void copyInto(Output& output) {
        const Frame& frame = output.frame;
        if (frame.failed)
            grabFailed(QStringLiteral("the compositor refused to copy monitor %1").arg(output.label()));
        if (!frame.offer)
            grabFailed(QStringLiteral("monitor %1 offers no shared-memory buffer").arg(output.label()));
        if (!isSupportedFormat(frame.offer->format))
            grabFailed(QStringLiteral("monitor %1 has pixel format 0x%2, which is not supported")
                           .arg(output.label())
                           .arg(frame.offer->format, 8, 16, QLatin1Char('0')));
        if (!output.buffer || !(output.buffer->spec() == *frame.offer) || output.buffer->lent())
            output.buffer = std::make_unique<ShmBuffer>(shm_.get(), *frame.offer);
        zwlr_screencopy_frame_v1_copy(frame.proxy.get(), output.buffer->buffer());
    }

    QImage compose(DesktopLayout& layout) {
        const std::vector<Output*> shown = inCapture();
        std::vector<OutputGeometry> geometry;
        for (const Output* output : shown) geometry.push_back(output->geometry());
        layout = layOutDesktop(geometry);  // throws, keeping the last layout, when no picture can hold it
        if (layout.size.isEmpty()) grabFailed(QStringLiteral("no monitor has a size"));
        if (shown.size() == 1 && layout.targets.front() == QRect(QPoint(0, 0), layout.size) &&
            fitsWithoutChange(*shown.front(), layout.size))
            return shown.front()->buffer->lend();
        QImage desktop(layout.size, QImage::Format_RGB32);
        if (desktop.isNull())
            grabFailed(QStringLiteral("not enough memory for a %1x%2 picture")
                           .arg(layout.size.width())
                           .arg(layout.size.height()));
        if (!coversWhole(layout.targets, layout.size)) desktop.fill(Qt::black);
        for (size_t i = 0; i < shown.size(); ++i)
            if (!layout.targets[i].isEmpty()) drawOutput(*shown[i], desktop, layout.targets[i]);
        return desktop;
    }

    // A monitor whose copy is the desktop picture as it stands: upright, the right way up, full size.
    static bool fitsWithoutChange(const Output& output, QSize size) {
        return output.transform == WL_OUTPUT_TRANSFORM_NORMAL &&
               !(output.frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) &&
               output.uprightSize() == size;
    }

    void roundtrip() {
        settle(connection_->roundtrip(WaylandConnection::Clock::now() + kAnswerLimit),
               QStringLiteral("its answer"));
    }

    // Dispatches until done() holds; a silent compositor ends the capture with an error, not a hang.
    void waitUntil(const std::function<bool()>& done, const QString& what) {
        settle(connection_->dispatchUntil(done, WaylandConnection::Clock::now() + kAnswerLimit), what);
    }

    void settle(WaylandConnection::Wait wait, const QString& what) const {
        if (wait == WaylandConnection::Wait::TimedOut)
            grabFailed(QStringLiteral("the Wayland compositor did not send %1 within %2 s")
                           .arg(what)
                           .arg(double(kAnswerLimit.count()) / 1000.0));
        if (wait == WaylandConnection::Wait::Failed) grabFailed(connection_->failure());
    }

    std::unique_ptr<WaylandConnection> connection_;
    Proxy<wl_registry, wl_registry_destroy> registry_;
    Proxy<wl_shm, wl_shm_destroy> shm_;
    Proxy<zxdg_output_manager_v1, zxdg_output_manager_v1_destroy> xdgOutputManager_;
    Proxy<zwlr_screencopy_manager_v1, zwlr_screencopy_manager_v1_destroy> screencopy_;
    std::vector<std::unique_ptr<Output>> outputs_;
};

WlrScreencopyGrabber::WlrScreencopyGrabber(std::unique_ptr<ScreencopySession> session)
    : session_(std::move(session)) {}

WlrScreencopyGrabber::~WlrScreencopyGrabber() = default;

std::unique_ptr<WlrScreencopyGrabber> WlrScreencopyGrabber::connect() {
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::connect();
    if (!connection) return nullptr;
    auto session = std::make_unique<ScreencopySession>(std::move(connection));
    try {
        if (!session->start()) return nullptr;
    } catch (const PlatformError&) {
        return nullptr;  // a compositor that does not answer is no better than none
    }
    return std::make_unique<WlrScreencopyGrabber>(std::move(session));
}

QImage WlrScreencopyGrabber::grab() { return session_->grabDesktop(lastLayout_); }
