#include "platform/wayland_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/c_handles.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"
#include "platform/wayland_connection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

using SteadyClock = WaylandConnection::Clock;

// Longest wait for the compositor's first answers while connecting.
constexpr std::chrono::milliseconds kConnectLimit{2000};
// Longest time image() blocks the UI thread reading another client's picture.
constexpr std::chrono::milliseconds kReadLimit{1000};
// A paste client that takes no byte for this long is given up on, so it cannot hold a
// descriptor and the picture's bytes for ever.
constexpr std::chrono::milliseconds kStallLimit{5000};
// Larger selections are not read: Qt refuses to decode pictures of this size anyway.
constexpr qsizetype kLargestPicture = qsizetype(256) * 1024 * 1024;

const char* const kPngType = "image/png";

[[noreturn]] void copyFailed(const QString& why) {
    throw PlatformError(QStringLiteral("画像をクリップボードへコピーできません: %1").arg(why));
}

int millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// A write into a pipe whose reader has gone raises SIGPIPE, which would end the program. While
// this lives the signal is blocked for the calling thread, and one raised meanwhile is dropped.
class SigpipeBlocked {
  public:
    SigpipeBlocked() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // One already waiting belongs to someone else: leave it for them.
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_) == 0;
    }
    ~SigpipeBlocked() {
        if (!blocked_) return;
        const int savedErrno = errno;
        if (!alreadyPending_) {
            const timespec noWait{0, 0};
            while (sigtimedwait(&pipeOnly_, nullptr, &noWait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = savedErrno;
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

  private:
    sigset_t pipeOnly_{};
    sigset_t previous_{};
    bool alreadyPending_ = false;
    bool blocked_ = false;
};

// One paste: the picture's bytes written into the paste client's pipe as fast as it reads, from
// the event loop, never waiting on the client. Deletes itself when done, failed or stalled.
class PasteTransfer : public QObject {
  public:
    PasteTransfer(int fd, std::shared_ptr<const QByteArray> bytes, QObject* parent)
        : QObject(parent), fd_(fd), bytes_(std::move(bytes)), writable_(fd, QSocketNotifier::Write, this) {
        writable_.setEnabled(false);
        connect(&writable_, &QSocketNotifier::activated, this, [this] { writeSome(); });
        stalled_.setSingleShot(true);
        stalled_.setInterval(kStallLimit);
        connect(&stalled_, &QTimer::timeout, this, [this] { finish(); });
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            finish();
            return;
        }
        stalled_.start();
        writeSome();
    }

  private:
    void writeSome() {
        if (fd_.get() < 0) return;
        const SigpipeBlocked quietPipe;
        for (;;) {
            const qsizetype left = bytes_->size() - written_;
            if (left == 0) {
                finish();
                return;
            }
            const ssize_t n = ::write(fd_.get(), bytes_->constData() + written_, size_t(left));
            if (n > 0) {
                written_ += n;
                stalled_.start();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                writable_.setEnabled(true);
                return;
            }
            finish();  // the reader went away (EPIPE) or the pipe broke
            return;
        }
    }

    // Stops watching before the descriptor closes, so its number is never watched after reuse.
    void finish() {
        writable_.setEnabled(false);
        stalled_.stop();
        if (fd_.get() >= 0) ::close(fd_.release());
        deleteLater();
    }

    UniqueFd fd_;
    std::shared_ptr<const QByteArray> bytes_;  // shared: a new picture may replace the selection meanwhile
    qsizetype written_ = 0;
    QSocketNotifier writable_;
    QTimer stalled_;
};

// What another client offers as the selection.
struct SelectionOffer {
    Proxy<zwlr_data_control_offer_v1, zwlr_data_control_offer_v1_destroy> proxy;
    bool hasPng = false;
};

// Our picture while it is the selection.
struct OwnSelection {
    Proxy<zwlr_data_control_source_v1, zwlr_data_control_source_v1_destroy> proxy;
    QImage image;
    std::shared_ptr<const QByteArray> png;
};

QByteArray encodePng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // zlib's fastest level: the clipboard copy is read once and soon, and must be ready at once.
    writer.setQuality(89);
    if (!writer.write(image))
        copyFailed(QStringLiteral("PNG encoding failed (%1)").arg(writer.errorString()));
    return png;
}

}  // namespace

// The Wayland connection, everything bound on it, and the pastes under way. Proxies are members
// in the order they must go: the connection last.
class DataControlSession : public QObject {
  public:
    explicit DataControlSession(std::unique_ptr<WaylandConnection> connection)
        : connection_(std::move(connection)) {}
    ~DataControlSession() override {
        // Before the proxies and the display: the notifiers watch the display's descriptor.
        readable_.reset();
        writable_.reset();
    }
    DataControlSession(const DataControlSession&) = delete;
    DataControlSession& operator=(const DataControlSession&) = delete;

    // Binds the seat and data-control, and learns the current selection. False when either is
    // missing or the compositor does not answer.
    bool start() {
        registry_.reset(wl_display_get_registry(connection_->display()));
        wl_registry_add_listener(registry_.get(), &kRegistryListener, this);
        const auto deadline = SteadyClock::now() + kConnectLimit;
        if (!roundtrip(deadline) || !seat_ || !manager_) return false;
        device_.reset(zwlr_data_control_manager_v1_get_data_device(manager_.get(), seat_.get()));
        zwlr_data_control_device_v1_add_listener(device_.get(), &kDeviceListener, this);
        if (!roundtrip(deadline)) return false;
        const int fd = connection_->fd();
        readable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(readable_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
        writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        writable_->setEnabled(false);
        QObject::connect(writable_.get(), &QSocketNotifier::activated, this, [this] { flush(); });
        return true;
    }

    void setImage(const QImage& image) {
        if (!broken_.isEmpty()) copyFailed(broken_);
        if (image.isNull()) copyFailed(QStringLiteral("there is no picture"));
        auto own = std::make_unique<OwnSelection>();
        own->png = std::make_shared<const QByteArray>(encodePng(image));
        own->image = image;
        own->proxy.reset(zwlr_data_control_manager_v1_create_data_source(manager_.get()));
        zwlr_data_control_source_v1_add_listener(own->proxy.get(), &kSourceListener, this);
        zwlr_data_control_source_v1_offer(own->proxy.get(), kPngType);
        zwlr_data_control_device_v1_set_selection(device_.get(), own->proxy.get());
        // The earlier source goes now; pastes of it under way finish with their own copy.
        own_ = std::move(own);
        flush();
        if (!broken_.isEmpty()) copyFailed(broken_);
    }

    QImage image() {
        if (!broken_.isEmpty()) return {};
        if (own_) return own_->image;
        const auto deadline = SteadyClock::now() + kReadLimit;
        // Another client may have set the selection since the events we have seen.
        if (!roundtrip(deadline) || own_ || !selection_ || !selection_->hasPng) return {};
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0) return {};
        const UniqueFd readEnd(ends[0]);
        {
            const UniqueFd writeEnd(ends[1]);  // the request carries a copy; ours must close for EOF
            zwlr_data_control_offer_v1_receive(selection_->proxy.get(), kPngType, writeEnd.get());
            if (!flushWithin(deadline)) return {};
        }
        const std::optional<QByteArray> png = readAll(readEnd.get(), deadline);
        if (!png) return {};
        return QImage::fromData(*png, "PNG");
    }

    bool ownsSelection() const { return own_ != nullptr; }
    bool connected() const { return broken_.isEmpty(); }
    void setSelectionLostHandler(std::function<void()> handler) { selectionLost_ = std::move(handler); }

  private:
    // --- Compositor events -------------------------------------------------------------------

    static DataControlSession& of(void* data) { return *static_cast<DataControlSession*>(data); }

    static const wl_registry_listener kRegistryListener;
    static const zwlr_data_control_device_v1_listener kDeviceListener;
    static const zwlr_data_control_offer_v1_listener kOfferListener;
    static const zwlr_data_control_source_v1_listener kSourceListener;

    void servePaste(zwlr_data_control_source_v1* source, const char* mimeType, int fd) {
        if (!own_ || own_->proxy.get() != source || std::strcmp(mimeType, kPngType) != 0) {
            ::close(fd);  // nothing of ours to give: the client reads an empty answer
            return;
        }
        new PasteTransfer(fd, own_->png, this);  // owned by this session until it deletes itself
    }

    void selectionTaken(zwlr_data_control_source_v1* source) {
        if (!own_ || own_->proxy.get() != source) return;
        own_.reset();
        announceSelectionLost();
    }

    // The handler runs later from the event loop, never inside the dispatch of this connection.
    void announceSelectionLost() {
        if (selectionLost_)
            QMetaObject::invokeMethod(
                this, [this] { selectionLost_(); }, Qt::QueuedConnection);
    }

    // --- The connection ----------------------------------------------------------------------

    void readEvents() {
        if (!broken_.isEmpty()) return;
        if (!connection_->readAndDispatch()) {
            stopWorking(connection_->failure());
            return;
        }
        flush();
    }

    // Sends what is queued; a full socket is retried when it can take more.
    void flush() {
        if (!broken_.isEmpty()) return;
        switch (connection_->flush()) {
            case WaylandConnection::Flush::Sent:
                if (writable_) writable_->setEnabled(false);
                break;
            case WaylandConnection::Flush::Full:
                if (writable_) writable_->setEnabled(true);
                break;
            case WaylandConnection::Flush::Failed:
                stopWorking(connection_->failure());
                break;
        }
    }

    // A sync request and its answer, dispatching every event on the way; false on a lost
    // connection or when the deadline passes.
    bool roundtrip(SteadyClock::time_point deadline) {
        return broken_.isEmpty() && reached(connection_->roundtrip(deadline));
    }

    bool flushWithin(SteadyClock::time_point deadline) {
        return broken_.isEmpty() && reached(connection_->flushBefore(deadline));
    }

    // Whether a wait got to its end with the clipboard still working (the compositor may withdraw
    // it among the events dispatched); a lost connection stops the clipboard for good.
    bool reached(WaylandConnection::Wait wait) {
        if (wait == WaylandConnection::Wait::Failed && connection_->lost())
            stopWorking(connection_->failure());
        return wait == WaylandConnection::Wait::Done && broken_.isEmpty();
    }

    // The whole of a pipe until its writer closes it; nothing when the deadline passes first or
    // the content is larger than any picture we would decode.
    static std::optional<QByteArray> readAll(int fd, SteadyClock::time_point deadline) {
        QByteArray bytes;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n == 0) return bytes;
            if (n > 0) {
                if (bytes.size() + n > kLargestPicture) return std::nullopt;
                bytes.append(chunk, n);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return std::nullopt;
            pollfd pipe{.fd = fd, .events = POLLIN, .revents = 0};
            const int ready = ::poll(&pipe, 1, millisecondsUntil(deadline));
            if (ready == 0 || (ready < 0 && errno != EINTR)) return std::nullopt;
        }
    }

    // From now on setImage fails with the reason and image() gives nothing; pastes already under
    // way go on, as they need only their pipes.
    void stopWorking(const QString& reason) {
        if (!broken_.isEmpty()) return;
        broken_ = reason;
        if (readable_) readable_->setEnabled(false);
        if (writable_) writable_->setEnabled(false);
        introduced_.clear();
        selection_.reset();
        const bool hadSelection = own_ != nullptr;
        own_.reset();
        if (hadSelection) announceSelectionLost();
    }

    std::unique_ptr<WaylandConnection> connection_;
    Proxy<wl_registry, wl_registry_destroy> registry_;
    Proxy<wl_seat, wl_seat_destroy> seat_;
    Proxy<zwlr_data_control_manager_v1, zwlr_data_control_manager_v1_destroy> manager_;
    Proxy<zwlr_data_control_device_v1, zwlr_data_control_device_v1_destroy> device_;
    std::vector<std::unique_ptr<SelectionOffer>> introduced_;  // offers not yet named as the selection
    std::unique_ptr<SelectionOffer> selection_;                // another client's selection, if any
    std::unique_ptr<OwnSelection> own_;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;  // on only while the socket is full
    QString broken_;                             // why the connection stopped working; empty while it works
    std::function<void()> selectionLost_;
};

constinit const wl_registry_listener DataControlSession::kRegistryListener = {
    .global =
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            DataControlSession& self = of(data);
            // The first seat is the user's; data-control version 1 leaves the primary selection out.
            if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self.seat_) {
                self.seat_.reset(bindGlobal<wl_seat>(registry, name, wl_seat_interface, version, 1));
            } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
                       !self.manager_) {
                self.manager_.reset(bindGlobal<zwlr_data_control_manager_v1>(
                    registry, name, zwlr_data_control_manager_v1_interface, version, 1));
            }
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

constinit const zwlr_data_control_device_v1_listener DataControlSession::kDeviceListener = {
    .data_offer =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
            auto offer = std::make_unique<SelectionOffer>();
            offer->proxy.reset(proxy);
            zwlr_data_control_offer_v1_add_listener(proxy, &kOfferListener, offer.get());
            of(data).introduced_.push_back(std::move(offer));
        },
    .selection =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
            DataControlSession& self = of(data);
            self.selection_.reset();
            for (auto& offer : self.introduced_)
                if (offer->proxy.get() == proxy) self.selection_ = std::move(offer);
            self.introduced_.clear();  // each offer is introduced just before the event naming it
        },
    .finished =
        [](void* data, zwlr_data_control_device_v1*) {
            of(data).stopWorking(QStringLiteral("the compositor withdrew the clipboard of the seat"));
        },
    .primary_selection = [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
};

constinit const zwlr_data_control_offer_v1_listener DataControlSession::kOfferListener = {
    .offer =
        [](void* data, zwlr_data_control_offer_v1*, const char* mimeType) {
            if (std::strcmp(mimeType, kPngType) == 0) static_cast<SelectionOffer*>(data)->hasPng = true;
        },
};

constinit const zwlr_data_control_source_v1_listener DataControlSession::kSourceListener = {
    .send = [](void* data, zwlr_data_control_source_v1* source, const char* mimeType,
               int32_t fd) { of(data).servePaste(source, mimeType, fd); },
    .cancelled = [](void* data, zwlr_data_control_source_v1* source) { of(data).selectionTaken(source); },
};

WaylandClipboard::WaylandClipboard(std::unique_ptr<DataControlSession> session)
    : session_(std::move(session)) {}

WaylandClipboard::~WaylandClipboard() = default;

std::unique_ptr<WaylandClipboard> WaylandClipboard::connect() {
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::connect();
    if (!connection) return nullptr;
    auto session = std::make_unique<DataControlSession>(std::move(connection));
    if (!session->start()) return nullptr;
    return std::make_unique<WaylandClipboard>(std::move(session));
}

void WaylandClipboard::setImage(const QImage& image) { session_->setImage(image); }

QImage WaylandClipboard::image() { return session_->image(); }

bool WaylandClipboard::ownsSelection() const { return session_->ownsSelection(); }

bool WaylandClipboard::connected() const { return session_->connected(); }

void WaylandClipboard::setSelectionLostHandler(std::function<void()> handler) {
    session_->setSelectionLostHandler(std::move(handler));
}
