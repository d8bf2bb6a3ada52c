/*
 * Hands a request to the copy that already runs, over a Unix socket, and turns the outcome into an
 * exit code. One deadline covers all the waits, so a slow step leaves less time for the next.
 * Failures before the peer's user is confirmed count as NoCopy, except for a full queue; later
 * ones count as NotTaken.
 */
#include "app/instance_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "app/instance_place.h"
#include "platform/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for events on fd until the deadline; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    // The time left is worked out anew in each round, so signals that interrupt poll cannot
    // stretch the wait.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A negative timeout would make poll wait without end, so a passed deadline returns here.
        // A rest below one millisecond is cut to 0 and ends the wait too.
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left.count()));
        // Errors and hang-ups also make n positive, so the caller learns the real outcome from its
        // next socket call.
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool socketPeerIsOurUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

HandOver sendToRunningCopy(const std::string& socketPath, const InstanceRequest& request,
                           std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Too long for a socket address: no server could listen there either.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return HandOver::NoCopy;
    // The size test above leaves at least one byte of the zeroed array, so the path stays
    // zero-terminated.
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());

    // Non-blocking, so that a copy which stopped accepting cannot hold this start.
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return HandOver::NoCopy;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EAGAIN) return HandOver::NotTaken;  // it listens but its queue is full
        if (errno != EINPROGRESS) return HandOver::NoCopy;
        // Becoming writable only says that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int err = 0;
        socklen_t len = sizeof err;
        if (!waitFor(fd.get(), POLLOUT, deadline) ||
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return HandOver::NoCopy;
    }
    if (!socketPeerIsOurUser(fd.get())) return HandOver::NoCopy;

    const std::string line = requestLine(request);
    std::size_t sent = 0;
    while (sent < line.size()) {
        // May take only part of the line, hence the loop. With MSG_NOSIGNAL a closed peer gives an
        // error, and so NotTaken, where SIGPIPE would end this process.
        const ssize_t n = ::send(fd.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd.get(), POLLOUT, deadline)) return HandOver::NotTaken;
        } else {
            return HandOver::NotTaken;
        }
    }

    // The copy answers and closes; read until it closes or sends more than the answer.
    std::string reply;
    char buffer[16];
    // A reply longer than the expected answer can no longer match, so a peer that keeps sending
    // cannot hold the loop.
    while (reply.size() <= kRequestDone.size()) {
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            reply.append(buffer, std::size_t(n));
            if (reply == kRequestDone) break;
        } else if (n == 0) {
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN || !waitFor(fd.get(), POLLIN, deadline)) {
            return HandOver::NotTaken;
        }
    }
    return reply == kRequestDone ? HandOver::Taken : HandOver::NotTaken;
}

std::optional<int> handOverToRunningCopy(const InstanceRequest& request, std::string_view name,
                                         std::chrono::milliseconds timeout) {
    const InstancePlace place = instancePlace(name);
    if (place.base.empty()) return std::nullopt;
    switch (sendToRunningCopy(place.socketPath(), request, timeout)) {
        case HandOver::NoCopy:
            return std::nullopt;
        case HandOver::Taken:
            return 0;
        case HandOver::NotTaken:
            break;
    }
    std::fprintf(stderr, "kasumiro: the running copy did not take the %s\n",
                 std::holds_alternative<CaptureAction>(request) ? "capture" : "request");
    return 1;
}
