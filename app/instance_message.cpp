/*
 * Writes a request as its one line and reads such a line back; both directions use the same two
 * constants, so their wording cannot drift apart.
 */
#include "app/instance_message.h"

namespace {
constexpr std::string_view kRaise = "raise\n";
constexpr std::string_view kCapture = "capture ";
}  // namespace

std::string requestLine(const InstanceRequest& request) {
    if (const auto* action = std::get_if<CaptureAction>(&request))
        return std::string(kCapture) + std::string(captureActionName(*action)) + "\n";
    return std::string(kRaise);
}

std::optional<InstanceRequest> parseRequest(std::string_view data) {
    if (data.size() > kMaxRequestLength || !data.ends_with('\n')) return std::nullopt;
    if (data == kRaise) return RaiseWindow{};
    if (!data.starts_with(kCapture)) return std::nullopt;
    data.remove_prefix(kCapture.size());
    // At least the line end is left here; "capture \n" becomes an empty name.
    data.remove_suffix(1);
    // The action names hold no '\n', so a second line or a CR never matches.
    if (const auto action = captureActionFromName(data)) return *action;
    return std::nullopt;
}
