#pragma once
// The capture keys on a Wayland desktop with the GlobalShortcuts portal: each chord is asked for as
// a named shortcut; the desktop binds it (or another key the user gives it) and reports back.
#include <QString>
#include <map>
#include <memory>

#include "platform/portal_global_shortcuts.h"
#include "platform/services.h"

class PortalHotKeys : public HotKeys {
  public:
    explicit PortalHotKeys(std::unique_ptr<PortalGlobalShortcuts> portal);

    // The chord is asked for; the desktop's answer comes later (bound or refused).
    Result registerHotKey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) override;
    void unregisterHotKey(int id) override;
    void describe(int id, const QString& name, const QString& description) override;

  private:
    struct Shortcut {
        QString name;
        QString description;
        QString trigger;  // empty while none is asked for
    };
    void bindAll();
    int idOf(const QString& name) const;

    std::unique_ptr<PortalGlobalShortcuts> portal_;
    std::map<int, Shortcut> shortcuts_;
    bool bindPending_ = false;
};
