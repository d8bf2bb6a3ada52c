/*
 * Turns chords of modifiers and one key into passive X key grabs on the root window and reports
 * each press by the id it was registered under. Registration translates Qt's modifiers and key
 * into an X mask and keysym, then grabs every key code that yields that keysym, once for each
 * combination of lock keys. A native event filter compares incoming key presses with the stored
 * chords and queues the callback. The modifier masks, lock bits and key symbol table are cached,
 * so a keyboard mapping change makes the filter rebuild them and grab every chord again.
 */
#include "platform/x11_hotkeys.h"

#include <QtGui/qguiapplication_platform.h>
#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <array>
#include <cstdlib>
#include <utility>

#include "platform/c_handles.h"
#include "platform/xkb_keys.h"

namespace {

// The X error code that answers a key grab when another client already holds the same key and
// modifiers.
constexpr uint8_t kBadAccess = 10;
constexpr uint16_t kModifierBits = 0xFF;  // Shift .. Mod5; the rest of a state are buttons

}  // namespace

X11HotKeys::X11HotKeys(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root), symbols_(xcb_key_symbols_alloc(connection)) {
    // Needs symbols_ allocated already, since the masks are found through keysym lookups.
    readModifierMasks();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeys::~X11HotKeys() {
    // The application object may be gone by now, and its list of filters with it.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Chord& chord : std::as_const(chords_)) ungrab(chord);
    xcb_flush(connection_);
    xcb_key_symbols_free(symbols_);
}

// Null when the application does not run on X11. Grabs go on the root of the first screen.
std::unique_ptr<X11HotKeys> X11HotKeys::fromApplication() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return std::make_unique<X11HotKeys>(c, screen->root);
}

// One keysym can sit on several keys, or on several levels of one key, hence the duplicate check.
// Empty when no key produces it.
QList<xcb_keycode_t> X11HotKeys::keycodesOf(quint32 keysym) const {
    QList<xcb_keycode_t> codes;
    Reply<xcb_keycode_t> list(xcb_key_symbols_get_keycode(symbols_, keysym));
    for (xcb_keycode_t* k = list.get(); k && *k != XCB_NO_SYMBOL; ++k)
        if (!codes.contains(*k)) codes << *k;
    return codes;
}

// The server's map is eight rows, Shift to Mod5, of perModifier key codes each, with 0 for an
// unused slot. With four codes a row, a match at index 13 is row 3, so the mask is 1 << 3 = 0x08,
// Mod1. Returns 0 when no modifier carries the key.
uint16_t X11HotKeys::modifierMaskOfKeysym(quint32 keysym) const {
    const QList<xcb_keycode_t> codes = keycodesOf(keysym);
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (!map) return 0;
    const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < perModifier; ++i)
            if (keys[mod * perModifier + i] != 0 && codes.contains(keys[mod * perModifier + i]))
                return uint16_t(1u << mod);
    return 0;
}

void X11HotKeys::readModifierMasks() {
    // Masks depend on the server's modifier map: read them, never assume them.
    altMask_ = modifierMaskOfKeysym(XK_Alt_L);
    if (!altMask_) altMask_ = XCB_MOD_MASK_1;
    metaMask_ = modifierMaskOfKeysym(XK_Super_L);
    if (!metaMask_) metaMask_ = XCB_MOD_MASK_4;
    lockBits_ = {uint16_t(XCB_MOD_MASK_LOCK)};
    // Num Lock and Scroll Lock may be unmapped or share a bit; a repeated bit would only double
    // the grabs.
    for (quint32 lock : {quint32(XK_Num_Lock), quint32(XK_Scroll_Lock)})
        if (const uint16_t m = modifierMaskOfKeysym(lock); m && !lockBits_.contains(m)) lockBits_ << m;
    lockMasks_ = 0;
    for (uint16_t b : lockBits_) lockMasks_ |= b;
}

// X matches a grab against the exact modifier state, so a chord grabbed without Num Lock stays
// silent while it is on. This lists every subset of the lock bits: with 0x02 and 0x10 it grows
// from {0} to {0, 0x02} to {0, 0x02, 0x10, 0x12}.
QList<uint16_t> X11HotKeys::lockVariants() const {
    QList<uint16_t> variants{0};
    for (uint16_t bit : lockBits_) {
        const QList<uint16_t> more = variants;
        for (uint16_t v : more) variants << uint16_t(v | bit);
    }
    return variants;
}

HotKeys::Result X11HotKeys::grab(Chord& chord) {
    chord.keycodes.clear();
    const QList<xcb_keycode_t> codes = keycodesOf(chord.keysym);
    if (codes.isEmpty()) return Result::NoKey;
    const QList<uint16_t> variants = lockVariants();
    // All requests go out before the first check waits for an answer, which saves a round trip for
    // each grab.
    QList<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : codes)
        for (uint16_t lock : variants)
            cookies << xcb_grab_key_checked(connection_, 1, root_, uint16_t(chord.modifiers | lock), code,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool taken = false;
    for (const xcb_void_cookie_t& cookie : cookies)
        if (Reply<xcb_generic_error_t> error{xcb_request_check(connection_, cookie)})
            taken |= error->error_code == kBadAccess;
    // Set before the check below because ungrab() walks chord.keycodes.
    chord.keycodes = codes;
    if (taken) {
        // Another program holds the chord: release the variants we did get.
        ungrab(chord);
        chord.keycodes.clear();
        return Result::InUse;
    }
    return Result::Registered;
}

void X11HotKeys::ungrab(const Chord& chord) {
    for (xcb_keycode_t code : chord.keycodes)
        for (uint16_t lock : lockVariants())
            xcb_ungrab_key(connection_, code, root_, uint16_t(chord.modifiers | lock));
}

// Each known modifier is struck off as its bits are added; anything left over means the chord
// cannot be expressed. With Alt on Mod1, Ctrl+Alt gives 0x04 | 0x08 = 0x0C.
std::optional<uint16_t> X11HotKeys::modifierMaskOf(Qt::KeyboardModifiers modifiers) const {
    const std::array<std::pair<Qt::KeyboardModifier, uint16_t>, 4> masks{{
        {Qt::ShiftModifier, uint16_t(XCB_MOD_MASK_SHIFT)},
        {Qt::ControlModifier, uint16_t(XCB_MOD_MASK_CONTROL)},
        {Qt::AltModifier, altMask_},
        {Qt::MetaModifier, metaMask_},
    }};
    uint16_t mask = 0;
    for (const auto& [modifier, bits] : masks) {
        if (!modifiers.testFlag(modifier)) continue;
        mask |= bits;
        modifiers &= ~modifier;
    }
    // The keypad and group-switch flags describe a key, not a chord one could hold.
    if (modifiers != Qt::NoModifier) return std::nullopt;
    return mask;
}

// The id's previous chord is released first, so a call that fails leaves the id with no hot key. A
// chord is stored only once its grab succeeded.
HotKeys::Result X11HotKeys::registerHotKey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) {
    unregisterHotKey(id);
    const std::optional<uint16_t> mods = modifierMaskOf(modifiers);
    if (!mods) return Result::NoKey;
    Chord chord{keysymOfQtKey(key), *mods, {}};
    if (chord.keysym == 0) return Result::NoKey;
    // Our own other hot key holds it already: X would let us grab it twice, Windows never did.
    for (const Chord& other : std::as_const(chords_))
        if (other.keysym == chord.keysym && other.modifiers == chord.modifiers && !other.keycodes.isEmpty())
            return Result::InUse;
    const Result result = grab(chord);
    xcb_flush(connection_);
    if (result == Result::Registered) chords_.insert(id, chord);
    return result;
}

void X11HotKeys::unregisterHotKey(int id) {
    const auto it = chords_.constFind(id);
    if (it == chords_.cend()) return;
    ungrab(*it);
    chords_.erase(it);
    xcb_flush(connection_);
}

void X11HotKeys::regrabAll() {
    // Key codes change with the layout: release under the old ones, grab under the new. A chord
    // that another program took in between is reported, as at start.
    for (Chord& chord : chords_) ungrab(chord);
    xcb_key_symbols_free(symbols_);
    symbols_ = xcb_key_symbols_alloc(connection_);
    readModifierMasks();
    QList<int> lost;
    for (auto it = chords_.begin(); it != chords_.end(); ++it) {
        // A chord that fails keeps its entry with no key codes, so a later mapping change tries it
        // again, and it is reported only when it goes from held to lost.
        const bool held = !it->keycodes.isEmpty();
        if (grab(*it) == Result::InUse && held) lost << it.key();
    }
    xcb_flush(connection_);
    // From the event loop, not from inside Qt's event reading: the report is a modal box.
    for (const int id : lost)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, id] { lostToAnotherProgram(id); }, Qt::QueuedConnection);
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client; masking it leaves the plain type.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        if (mapping->request != XCB_MAPPING_POINTER) regrabAll();
        return false;  // Qt updates its own keymap too
    }
    if (type != XCB_KEY_PRESS) return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (press->event != root_) return false;
    // Drops mouse buttons and lock keys so the state compares with the stored chord: Ctrl with Num
    // Lock on Mod2 arrives as 0x14 and becomes 0x04.
    const uint16_t mods = press->state & kModifierBits & ~lockMasks_;
    for (auto it = chords_.cbegin(); it != chords_.cend(); ++it) {
        // The queued call copies the id, not the iterator, since chords_ may change before it
        // runs. Returning true keeps the press from Qt.
        if (it->modifiers == mods && it->keycodes.contains(press->detail)) {
            // Delivered from the event loop, not from inside Qt's event reading: the capture may
            // run a modal loop of its own.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this, id = it.key()] { pressed(id); }, Qt::QueuedConnection);
            return true;
        }
    }
    return false;
}
