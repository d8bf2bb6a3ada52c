#pragma once
// Hot keys as passive key grabs on the X11 root window, under every combination of the lock
// modifiers (CapsLock, NumLock, ScrollLock where it is a modifier), so they fire whatever lock is on.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <memory>
#include <optional>

#include "platform/services.h"

class X11HotKeys : public HotKeys, public QAbstractNativeEventFilter {
  public:
    X11HotKeys(xcb_connection_t* connection, xcb_window_t root);
    ~X11HotKeys() override;
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    // The running application's display, or nullptr when it is not on X11.
    static std::unique_ptr<X11HotKeys> fromApplication();

    Result registerHotKey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) override;
    void unregisterHotKey(int id) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    struct Chord {
        quint32 keysym;
        uint16_t modifiers;             // X modifier mask
        QList<xcb_keycode_t> keycodes;  // grabbed now
    };
    void readModifierMasks();
    uint16_t modifierMaskOfKeysym(quint32 keysym) const;
    // nullopt for modifiers no chord is held with.
    std::optional<uint16_t> modifierMaskOf(Qt::KeyboardModifiers modifiers) const;
    QList<uint16_t> lockVariants() const;
    QList<xcb_keycode_t> keycodesOf(quint32 keysym) const;
    Result grab(Chord& chord);
    void ungrab(const Chord& chord);
    void regrabAll();

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_key_symbols_t* symbols_;
    uint16_t altMask_ = 0;
    uint16_t metaMask_ = 0;
    uint16_t lockMasks_ = 0;  // every lock bit, ignored when a press is matched
    QList<uint16_t> lockBits_;
    QHash<int, Chord> chords_;
};
