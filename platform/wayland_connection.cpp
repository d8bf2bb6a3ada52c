/*
 * Wraps a libwayland display so that waits end by a deadline and a lost connection stays lost.
 * Blocking callers use roundtrip, which rests on dispatchUntil, or flushBefore, which repeats
 * flush; an event loop calls readAndDispatch and flush when the descriptor is ready. Errors from
 * the display go through loseConnection, which sets the lost flag and keeps the first message. A
 * failing poll only records its reason and leaves the connection usable.
 */
#include "platform/wayland_connection.h"

#include <poll.h>

#include <cerrno>
#include <utility>

#include "platform/c_handles.h"
#include "platform/errors.h"

namespace {

// What poll() may wait from now on; zero once the deadline has passed.
int millisecondsUntil(WaylandConnection::Clock::time_point deadline) {
    // Rounds up, so 0.3 ms left gives a wait of 1 ms; rounding down would give 0, which the
    // callers take as a deadline already passed.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - WaylandConnection::Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// EPROTO means the compositor rejected a request, so the message names the error code and the
// interface; other errors are described from the errno value.
QString lostText(wl_display* display, int error) {
    if (wl_display_get_error(display) == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
        return QStringLiteral("the Wayland compositor reported protocol error %1 on %2")
            .arg(code)
            .arg(QString::fromLatin1(interface ? interface->name : "an unknown object"));
    }
    return QStringLiteral("the connection to the Wayland compositor was lost (%1)").arg(systemReason(error));
}

}  // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::connect() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return nullptr;
    return std::make_unique<WaylandConnection>(display);
}

WaylandConnection::WaylandConnection(wl_display* display) : display_(display) {}

WaylandConnection::~WaylandConnection() { wl_display_disconnect(display_); }

WaylandConnection::Wait WaylandConnection::fail(QString why) {
    failure_ = std::move(why);
    return Wait::Failed;
}

// The display's own error, when it has one, names the loss better than the errno of the call
// that noticed it.
WaylandConnection::Wait WaylandConnection::loseConnection(int error) {
    // Only the first loss writes the message, so later failures cannot replace the original
    // reason.
    if (lost_) return Wait::Failed;
    lost_ = true;
    const int displayError = wl_display_get_error(display_);
    return fail(lostText(display_, displayError != 0 ? displayError : error));
}

WaylandConnection::Wait WaylandConnection::dispatchUntil(const std::function<bool()>& done,
                                                         Clock::time_point deadline) {
    if (lost_) return Wait::Failed;
    for (;;) {
        // Dispatching comes before the wait because the awaited event may already be queued, and
        // prepare_read refuses while the queue holds any.
        if (wl_display_dispatch_pending(display_) < 0) return loseConnection(errno);
        if (done()) return Wait::Done;
        // Once this succeeds, each path below must either read or cancel exactly once before the
        // loop comes round or returns.
        if (wl_display_prepare_read(display_) != 0) continue;  // events came in meanwhile
        pollfd socket{.fd = fd(), .events = POLLIN, .revents = 0};
        // Without this flush the request being waited on could still sit in the local buffer, and
        // its answer would never come.
        if (wl_display_flush(display_) < 0) {
            const int flushError = errno;
            if (flushError != EAGAIN) {
                wl_display_cancel_read(display_);
                return loseConnection(flushError);
            }
            socket.events |= POLLOUT;  // the socket is full: wait until it takes more too
        }
        // A compositor that keeps sending other events must not keep us past the deadline.
        const int waitMs = millisecondsUntil(deadline);
        const int ready = waitMs > 0 ? ::poll(&socket, 1, waitMs) : 0;
        if (ready <= 0) {
            // Saved first, since cancelling the read may change errno.
            const int pollError = errno;
            wl_display_cancel_read(display_);
            if (ready < 0 && pollError == EINTR) continue;
            if (ready < 0) return fail(QStringLiteral("poll: %1").arg(systemReason(pollError)));
            return Wait::TimedOut;
        }
        // Errors and hang-ups go to the read too, which reports them as a failure. With POLLOUT
        // alone there is nothing to read, so the next turn flushes again.
        if (socket.revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display_) < 0) return loseConnection(errno);
        } else {
            wl_display_cancel_read(display_);
        }
    }
}

WaylandConnection::Wait WaylandConnection::roundtrip(Clock::time_point deadline) {
    if (lost_) return Wait::Failed;
    bool answered = false;
    static constexpr wl_callback_listener kSyncListener = {
        .done = [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; },
    };
    // Destroyed on return, so after a time-out a late answer cannot write to the local flag.
    const Proxy<wl_callback, wl_callback_destroy> sync(wl_display_sync(display_));
    wl_callback_add_listener(sync.get(), &kSyncListener, &answered);
    return dispatchUntil([&answered] { return answered; }, deadline);
}

WaylandConnection::Wait WaylandConnection::flushBefore(Clock::time_point deadline) {
    for (;;) {
        switch (flush()) {
            case Flush::Sent:
                return Wait::Done;
            case Flush::Failed:
                return Wait::Failed;
            case Flush::Full:
                break;
        }
        pollfd socket{.fd = fd(), .events = POLLOUT, .revents = 0};
        const int waitMs = millisecondsUntil(deadline);
        const int ready = waitMs > 0 ? ::poll(&socket, 1, waitMs) : 0;
        if (ready == 0) return Wait::TimedOut;
        if (ready < 0 && errno != EINTR) return fail(QStringLiteral("poll: %1").arg(systemReason(errno)));
    }
}

bool WaylandConnection::readAndDispatch() {
    if (lost_) return false;
    // A non-zero prepare_read means events are already queued; the read is skipped and they are
    // dispatched below.
    if (wl_display_prepare_read(display_) == 0 && wl_display_read_events(display_) < 0) {
        loseConnection(errno);
        return false;
    }
    if (wl_display_dispatch_pending(display_) < 0) {
        loseConnection(errno);
        return false;
    }
    return true;
}

WaylandConnection::Flush WaylandConnection::flush() {
    if (lost_) return Flush::Failed;
    if (wl_display_flush(display_) >= 0) return Flush::Sent;
    if (errno == EAGAIN) return Flush::Full;
    loseConnection(errno);
    return Flush::Failed;
}
