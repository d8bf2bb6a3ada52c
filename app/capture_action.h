#pragma once
// The captures that can be asked for from outside the window: from the command line, and from a
// second start handing its command line over to the running copy.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

enum class CaptureAction { Fixed, Region, Region3s, Region10s };

// The names on the command line and on the single-instance socket are the same words.
inline constexpr std::array<std::pair<CaptureAction, std::string_view>, 4> kCaptureActionNames = {{
    {CaptureAction::Fixed, "fixed"},
    {CaptureAction::Region, "region"},
    {CaptureAction::Region3s, "region-3s"},
    {CaptureAction::Region10s, "region-10s"},
}};

constexpr std::string_view captureActionName(CaptureAction action) {
    for (const auto& [a, name] : kCaptureActionNames)
        if (a == action) return name;
    return {};
}

// Exact, case-sensitive match only.
constexpr std::optional<CaptureAction> captureActionFromName(std::string_view name) {
    for (const auto& [a, n] : kCaptureActionNames)
        if (n == name) return a;
    return std::nullopt;
}
