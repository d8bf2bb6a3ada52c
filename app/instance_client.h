#pragma once
// The second start's side of the single-instance socket, on plain POSIX sockets so that a capture
// can be handed over before QApplication exists (a key bound to `kasumiro --capture fixed` should
// cost a few milliseconds, not a GUI start-up).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/capture_action.h"
#include "app/instance_message.h"

// The process at the other end of a connected local socket runs as our own user.
bool socketPeerIsOurUser(int fd);

enum class HandOver {
    NoCopy,    // nothing listens, or the listener is not our user: it is not believed
    Taken,     // our running copy answered "ok"
    NotTaken,  // our running copy was reached but did not answer "ok" in time
};
// Connects to socketPath, checks that the listener runs as our user before sending anything,
// sends the request and waits up to timeout in all for the answer.
HandOver sendToRunningCopy(const std::string& socketPath, const InstanceRequest& request,
                           std::chrono::milliseconds timeout);

inline constexpr std::chrono::milliseconds kHandOverTimeout{2000};

// For the client: hands the request to the running copy of `name`. Returns the exit code when a
// copy runs (0 taken; 1 not taken, with a line on stderr), nullopt when none runs (or no private
// place for the socket exists): then this start becomes the program, which claims the single
// instance itself and acts on the request.
std::optional<int> handOverToRunningCopy(const InstanceRequest& request, std::string_view name = "Kasumiro",
                                         std::chrono::milliseconds timeout = kHandOverTimeout);
