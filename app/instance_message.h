#pragma once
// What a second start may say to the running copy over the single-instance socket, and the answer.
// One request per connection, one line each way:
//   "raise\n"                   bring the window to the front
//   "capture <action>\n"        take that capture ("capture fixed\n", "capture region-3s\n", ...)
// answered "ok\n" once the copy has taken the request. Anything else is refused unanswered.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/capture_action.h"

struct RaiseWindow {
    bool operator==(const RaiseWindow&) const = default;
};
using InstanceRequest = std::variant<RaiseWindow, CaptureAction>;

// No valid request is longer, line end included; a reader stops waiting for a line end here.
inline constexpr std::size_t kMaxRequestLength = 32;
inline constexpr std::string_view kRequestDone = "ok\n";

std::string requestLine(const InstanceRequest& request);
// data is everything the peer sent: exactly one valid line, its line end included.
std::optional<InstanceRequest> parseRequest(std::string_view data);
