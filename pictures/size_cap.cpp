/*
 * Turns the megabytes typed so far into a byte limit that applies only while the stored switch is
 * on; the text lives in typed_ and reaches the settings through storeTypedText().
 */
#include "pictures/size_cap.h"

#include "pictures/integer_text.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "settings/settings.h"

namespace {

const QString kCapOnNotice = QStringLiteral(
    "自動削除機能がオンになりました。\n\r消えて困る画像は保存フォルダから移動しておいてください。\n\r"
    "(削除された画像はゴミ箱に入ります)");

constexpr qint64 kBytesPerMegabyte = 1048576;

}  // namespace

SizeCap::SizeCap(Settings& settings, Dialogs& dialogs) : settings_(settings), dialogs_(dialogs) {}

bool SizeCap::enabled() const { return settings_.flag(Setting::SizeCapEnabled); }

void SizeCap::setEnabled(bool on) {
    settings_.store(Setting::SizeCapEnabled, on);
    if (on) dialogs_.showMessage(kCapOnNotice);
}

QString SizeCap::normalisedText() {
    typed_ =
        QString::number(integerFromText(typed_).value_or(Settings::defaultNumber(Setting::SizeCapMegabytes)));
    return typed_;
}

void SizeCap::storeTypedText() { settings_.store(Setting::SizeCapMegabytes, normalisedText().toInt()); }

std::optional<qint64> SizeCap::limitBytes() const {
    // Checked first, so text that is no number raises no error while the cap is off.
    if (!enabled()) return std::nullopt;
    const std::optional<int> megabytes = integerFromText(typed_);
    if (!megabytes) throw PlatformError(QStringLiteral("'%1' は有効な整数値ではありません。").arg(typed_));
    // Widened before multiplying: 2048 megabytes are already 2147483648 bytes, one more than a
    // 32-bit int holds.
    return qint64(*megabytes) * kBytesPerMegabyte;
}
