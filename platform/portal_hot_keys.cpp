/*
 * Keeps a table of key chords by number, sends it to the portal as whole sets, and turns the names
 * in the portal's signals back into those numbers. Registering or unregistering only edits the
 * table and queues one bind on the event loop; the outcome arrives later through the connections
 * made in the constructor. An entry whose trigger is empty keeps its name and description but is
 * neither sent nor matched.
 */
#include "platform/portal_hot_keys.h"

#include <QMetaObject>
#include <utility>

#include "platform/portal_triggers.h"

PortalHotKeys::PortalHotKeys(std::unique_ptr<PortalGlobalShortcuts> portal) : portal_(std::move(portal)) {
    // Ids must not be 0: idOf() returns 0 for a name with no active entry, and such a signal is
    // dropped.
    QObject::connect(portal_.get(), &PortalGlobalShortcuts::activated, portal_.get(),
                     [this](const QString& name) {
                         if (const int id = idOf(name)) pressed(id);
                     });
    QObject::connect(portal_.get(), &PortalGlobalShortcuts::bound, portal_.get(),
                     [this](const QString& name, const QString& trigger) {
                         if (const int id = idOf(name)) answeredBound(id, keysOfTriggerDescription(trigger));
                     });
    QObject::connect(portal_.get(), &PortalGlobalShortcuts::refused, portal_.get(),
                     [this](const QString& reason) { answeredRefused(reason); });
}

void PortalHotKeys::describe(int id, const QString& name, const QString& description) {
    Shortcut& shortcut = shortcuts_[id];
    shortcut.name = name;
    shortcut.description = description;
}

HotKeys::Result PortalHotKeys::registerHotKey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) {
    const std::optional<QString> trigger = portalTriggerOf(QKeyCombination(modifiers, key));
    if (!trigger) return Result::NoKey;
    Shortcut& shortcut = shortcuts_[id];
    // Without an earlier describe(), id 7 goes out as "shortcut-7".
    if (shortcut.name.isEmpty()) shortcut.name = QStringLiteral("shortcut-%1").arg(id);
    shortcut.trigger = *trigger;
    bindAll();
    return Result::Registered;
}

void PortalHotKeys::unregisterHotKey(int id) {
    const auto found = shortcuts_.find(id);
    if (found == shortcuts_.end() || found->second.trigger.isEmpty()) return;
    found->second.trigger.clear();
    bindAll();
}

void PortalHotKeys::bindAll() {
    // Both chords are registered one after the other (at start-up, say): the desktop is asked
    // once, for the whole set, when the event loop comes round.
    if (std::exchange(bindPending_, true)) return;
    QMetaObject::invokeMethod(
        portal_.get(),
        [this] {
            // Cleared before the table is read, so a change made from bind() onwards queues
            // another round. When the last chord is gone, an empty set is still sent.
            bindPending_ = false;
            std::vector<PortalGlobalShortcuts::Shortcut> set;
            for (const auto& [id, shortcut] : shortcuts_)
                if (!shortcut.trigger.isEmpty())
                    set.push_back({shortcut.name, shortcut.description, shortcut.trigger});
            portal_->bind(set);
        },
        Qt::QueuedConnection);
}

int PortalHotKeys::idOf(const QString& name) const {
    for (const auto& [id, shortcut] : shortcuts_)
        if (shortcut.name == name && !shortcut.trigger.isEmpty()) return id;
    return 0;
}
