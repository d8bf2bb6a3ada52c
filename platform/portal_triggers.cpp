#include "platform/portal_triggers.h"

#include <QKeySequence>
#include <QLatin1String>
#include <Qt>
#include <array>
#include <utility>

#include "platform/xkb_keys.h"

namespace {

// The portal's modifier words, upper case, in the order they are written.
constexpr std::array<std::pair<Qt::KeyboardModifier, const char*>, 4> kModifierWords{{
    {Qt::ControlModifier, "CTRL+"},
    {Qt::AltModifier, "ALT+"},
    {Qt::ShiftModifier, "SHIFT+"},
    {Qt::MetaModifier, "LOGO+"},
}};

}  // namespace

std::optional<QString> portalTriggerOf(QKeyCombination keys) {
    const QString keyName = xkbNameOfQtKey(keys.key());
    if (keyName.isEmpty()) return std::nullopt;
    Qt::KeyboardModifiers left = keys.keyboardModifiers();
    QString trigger;
    for (const auto& [modifier, word] : kModifierWords) {
        if (!left.testFlag(modifier)) continue;
        trigger += QLatin1String(word);
        left &= ~modifier;
    }
    if (left != Qt::NoModifier) return std::nullopt;
    return trigger + keyName;
}

QList<QKeyCombination> keysOfTriggerDescription(const QString& description) {
    // KDE joins several triggers with ", ", which is also how a key sequence lists its chords.
    const QKeySequence sequence = QKeySequence::fromString(description.trimmed(), QKeySequence::PortableText);
    QList<QKeyCombination> keys;
    for (int i = 0; i < sequence.count(); ++i)
        if (sequence[i].key() != Qt::Key_unknown) keys << sequence[i];
    return keys;
}
