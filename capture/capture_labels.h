#pragma once
// Capture-kind labels: they name the trigger of a picture in its file name.
#include <QString>

namespace label {
inline const QString kFixedKey = QStringLiteral("固定範囲(キー)");
inline const QString kFixedTimer = QStringLiteral("固定範囲(タイマー)");
inline const QString kFixedButton = QStringLiteral("固定範囲(ボタン)");
inline const QString kPerShotKey = QStringLiteral("毎回範囲指定(キー)");
inline const QString kPerShotButton = QStringLiteral("毎回範囲(ボタン)");
}  // namespace label

namespace message {
inline const QString kNoFolder = QStringLiteral(
    "スクリーンショット保存フォルダが未指定または存在しません。\n\r[保存フォルダ設定]"
    "ボタンで指定してください。");
inline const QString kNoRange =
    QStringLiteral("撮影範囲が未指定です。\n\r[スクショ範囲指定]を行ってください。");
}  // namespace message
