// The X11 hot keys against an Xvfb of the test's own and a second client standing for another
// program: after a keyboard layout change moves a key, the chords are grabbed again, and one that
// the other program took in between is reported once.
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <QList>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "platform/c_handles.h"
#include "platform/x11_hotkeys.h"
#include "tests/private_xvfb.h"

namespace {

void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

struct KeyboardMap {
    xcb_keycode_t first = 0;
    int perKeycode = 0;
    QList<xcb_keysym_t> syms;
    xcb_keycode_t keycodeOf(xcb_keysym_t sym) const {
        for (int i = 0; i < syms.size(); ++i)
            if (syms[i] == sym) return xcb_keycode_t(first + i / perKeycode);
        return 0;
    }
    xcb_keycode_t unusedKeycode() const {
        for (int k = int(syms.size() / perKeycode) - 1; k >= 0; --k) {
            bool empty = true;
            for (int j = 0; j < perKeycode; ++j) empty &= syms[k * perKeycode + j] == 0;
            if (empty) return xcb_keycode_t(first + k);
        }
        return 0;
    }
};

KeyboardMap keyboardMap(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
    KeyboardMap map{setup->min_keycode, reply ? reply->keysyms_per_keycode : 0, {}};
    if (!reply) return map;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    map.syms = QList<xcb_keysym_t>(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    return map;
}

// Puts sym alone on keycode (every column), as a layout change would.
bool mapKey(xcb_connection_t* c, xcb_keycode_t keycode, xcb_keysym_t sym, int perKeycode) {
    const QList<xcb_keysym_t> syms(perKeycode, sym);
    Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_change_keyboard_mapping_checked(c, 1, keycode, uint8_t(perKeycode), syms.constData())));
    if (error) qWarning("ChangeKeyboardMapping: error %d", error->error_code);
    return !error;
}

// Hands every event that came to our connection to the hot keys, as Qt's event loop does.
int deliverEvents(xcb_connection_t* c, X11HotKeys& keys) {
    int mappings = 0;
    sync(c);
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) ++mappings;
        keys.nativeEventFilter("xcb_generic_event_t", event, nullptr);
        std::free(event);
    }
    return mappings;
}

// Whether another program can grab the key of keysym under mask, as it could not while we hold it.
bool otherCanGrab(xcb_connection_t* other, xcb_window_t root, xcb_keysym_t keysym, uint16_t mask) {
    const xcb_keycode_t code = keyboardMap(other).keycodeOf(keysym);
    if (!code) return true;
    Reply<xcb_generic_error_t> error(xcb_request_check(
        other, xcb_grab_key_checked(other, 1, root, mask, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    if (!error) xcb_ungrab_key(other, code, root, mask);
    return !error;
}

}  // namespace

Q_DECLARE_METATYPE(HotKeys::Result)

class X11HotKeysTest : public QObject {
    Q_OBJECT
  private slots:
    // A chord in Qt's words is grabbed under its key's key code and the X modifiers of the
    // server's modifier map (Xvfb's: Alt on Mod1, Super on Mod4), and under those alone.
    void chordsAreGrabbedInXsWords_data() {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<uint>("mask");
        const auto row = [](const char* name, Qt::KeyboardModifiers modifiers, Qt::Key key, uint keysym,
                            uint mask) { QTest::newRow(name) << modifiers << key << keysym << mask; };
        row("F9", Qt::NoModifier, Qt::Key_F9, XK_F9, 0);
        row("Ctrl F10", Qt::ControlModifier, Qt::Key_F10, XK_F10, XCB_MOD_MASK_CONTROL);
        row("Shift Print", Qt::ShiftModifier, Qt::Key_Print, XK_Print, XCB_MOD_MASK_SHIFT);
        row("Alt Scroll Lock", Qt::AltModifier, Qt::Key_ScrollLock, XK_Scroll_Lock, XCB_MOD_MASK_1);
        row("Meta Home", Qt::MetaModifier, Qt::Key_Home, XK_Home, XCB_MOD_MASK_4);
        row("Ctrl Alt Page Down", Qt::ControlModifier | Qt::AltModifier, Qt::Key_PageDown, XK_Next,
            XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        row("Henkan", Qt::NoModifier, Qt::Key_Henkan, XK_Henkan_Mode, 0);
        row("Ctrl A: the unshifted letter", Qt::ControlModifier, Qt::Key_A, XK_a, XCB_MOD_MASK_CONTROL);
    }
    void chordsAreGrabbedInXsWords() {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(Qt::Key, key);
        QFETCH(uint, keysym);
        QFETCH(uint, mask);
        if (!PrivateXvfb::installed()) QSKIP("needs Xvfb");
        const PrivateXvfb x;
        QVERIFY(x.connection());
        const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> other(
            xcb_connect(x.name(), nullptr), xcb_disconnect);
        X11HotKeys keys(x.connection(), x.root());
        QCOMPARE(keys.registerHotKey(1, modifiers, key), HotKeys::Result::Registered);
        QVERIFY(!otherCanGrab(other.get(), x.root(), keysym, uint16_t(mask)));
        QVERIFY(!otherCanGrab(other.get(), x.root(), keysym, uint16_t(mask | XCB_MOD_MASK_LOCK)));
        QVERIFY(otherCanGrab(other.get(), x.root(), keysym, uint16_t(mask ^ XCB_MOD_MASK_SHIFT)));
        keys.unregisterHotKey(1);
        sync(x.connection());
        QVERIFY(otherCanGrab(other.get(), x.root(), keysym, uint16_t(mask)));
    }

    void chordsThatCannotBeGrabbed_data() {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<HotKeys::Result>("result");
        QTest::newRow("no key") << Qt::KeyboardModifiers() << Qt::Key(0) << HotKeys::Result::NoKey;
        QTest::newRow("unknown key") << Qt::KeyboardModifiers() << Qt::Key_unknown << HotKeys::Result::NoKey;
        QTest::newRow("a modifier key alone")
            << Qt::KeyboardModifiers() << Qt::Key_Shift << HotKeys::Result::NoKey;
        QTest::newRow("a key the layout lacks")
            << Qt::KeyboardModifiers() << Qt::Key_Zenkaku_Hankaku << HotKeys::Result::NoKey;
        QTest::newRow("the keypad flag")
            << Qt::KeyboardModifiers(Qt::KeypadModifier) << Qt::Key_F9 << HotKeys::Result::NoKey;
        // X would let one client grab a chord twice; another id of ours holds it already.
        QTest::newRow("held by our other id")
            << Qt::KeyboardModifiers(Qt::ControlModifier) << Qt::Key_F10 << HotKeys::Result::InUse;
    }
    void chordsThatCannotBeGrabbed() {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(Qt::Key, key);
        QFETCH(HotKeys::Result, result);
        if (!PrivateXvfb::installed()) QSKIP("needs Xvfb");
        const PrivateXvfb x;
        QVERIFY(x.connection());
        X11HotKeys keys(x.connection(), x.root());
        QCOMPARE(keys.registerHotKey(1, Qt::ControlModifier, Qt::Key_F10), HotKeys::Result::Registered);
        QCOMPARE(keys.registerHotKey(2, modifiers, key), result);
    }

    void aChordTakenAtALayoutChangeIsReported() {
        if (!PrivateXvfb::installed()) QSKIP("needs Xvfb");
        const PrivateXvfb x;
        QVERIFY(x.connection());
        const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> other(
            xcb_connect(x.name(), nullptr), xcb_disconnect);
        QVERIFY(!xcb_connection_has_error(other.get()));
        X11HotKeys keys(x.connection(), x.root());
        QList<int> lost;
        keys.setLostHandler([&lost](int id) { lost << id; });
        QCOMPARE(keys.registerHotKey(1, Qt::NoModifier, Qt::Key_F9), HotKeys::Result::Registered);
        QCOMPARE(keys.registerHotKey(2, Qt::ControlModifier, Qt::Key_F10), HotKeys::Result::Registered);

        // F9 moves to another key; the other program grabs it there before we see the change.
        const KeyboardMap map = keyboardMap(other.get());
        const xcb_keycode_t oldF9 = map.keycodeOf(XK_F9), newF9 = map.unusedKeycode();
        QVERIFY(oldF9 && newF9);
        QVERIFY(mapKey(other.get(), newF9, XK_F9, map.perKeycode));
        QVERIFY(mapKey(other.get(), oldF9, XCB_NO_SYMBOL, map.perKeycode));
        Reply<xcb_generic_error_t> grabError(
            xcb_request_check(other.get(), xcb_grab_key_checked(other.get(), 1, x.root(), 0, newF9,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        QVERIFY(!grabError);
        int mappings = 0;
        QTRY_VERIFY((mappings += deliverEvents(x.connection(), keys)) > 0);
        QTRY_COMPARE(lost, QList<int>{1});  // F9 only: Ctrl + F10 is grabbed again

        // Ctrl + F10 is ours under its key code: the other program cannot take it.
        const xcb_keycode_t f10 = keyboardMap(other.get()).keycodeOf(XK_F10);
        Reply<xcb_generic_error_t> f10Error(xcb_request_check(
            other.get(), xcb_grab_key_checked(other.get(), 1, x.root(), XCB_MOD_MASK_CONTROL, f10,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        QVERIFY(f10Error);

        // A later change while F9 is still held elsewhere says nothing more: it was not ours.
        QVERIFY(mapKey(other.get(), oldF9, XK_F9, map.perKeycode));
        QTRY_VERIFY((mappings += deliverEvents(x.connection(), keys)) > 1);
        QTest::qWait(100);
        QCOMPARE(lost, QList<int>{1});
    }
};

QTEST_GUILESS_MAIN(X11HotKeysTest)
#include "test_x11_hot_keys.moc"
