#pragma once
// The labels the pictures' names carry, written out as the user sees them, so that a label
// changed in the program fails the tests rather than passing with it.
#include <QString>
#include <array>
#include <utility>

#include "capture/capture_trigger.h"

inline const std::array<std::pair<CaptureTrigger, QString>, 5> kExpectedLabels = {{
    {CaptureTrigger::FixedKey, QStringLiteral("固定範囲(キー)")},
    {CaptureTrigger::FixedTimer, QStringLiteral("固定範囲(タイマー)")},
    {CaptureTrigger::FixedButton, QStringLiteral("固定範囲(ボタン)")},
    {CaptureTrigger::RegionKey, QStringLiteral("毎回範囲指定(キー)")},
    {CaptureTrigger::RegionButton, QStringLiteral("毎回範囲(ボタン)")},
}};

inline QString expectedLabel(CaptureTrigger trigger) {
    for (const auto& [t, label] : kExpectedLabels)
        if (t == trigger) return label;
    return {};
}
