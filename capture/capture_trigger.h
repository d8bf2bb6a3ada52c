#pragma once
// What started a capture. Its label names the trigger in the picture's file name.
#include <QString>

enum class CaptureTrigger { FixedKey, FixedTimer, FixedButton, RegionKey, RegionButton };

inline QString fileLabel(CaptureTrigger trigger) {
    switch (trigger) {
        case CaptureTrigger::FixedKey:
            return QStringLiteral("固定範囲(キー)");
        case CaptureTrigger::FixedTimer:
            return QStringLiteral("固定範囲(タイマー)");
        case CaptureTrigger::FixedButton:
            return QStringLiteral("固定範囲(ボタン)");
        case CaptureTrigger::RegionKey:
            return QStringLiteral("毎回範囲指定(キー)");
        case CaptureTrigger::RegionButton:
            return QStringLiteral("毎回範囲(ボタン)");
    }
    return {};
}
