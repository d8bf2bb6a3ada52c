// Chords in the GlobalShortcuts portal's words and back: the preferred trigger we send, read as
// KDE reads it, and the trigger description KDE reports, read back to Qt keys; under both, the
// keysyms and xkb names of Qt keys that the X11 grabs use as well.
#include <xkbcommon/xkbcommon.h>

#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QMetaEnum>
#include <QMetaType>
#include <QString>
#include <QTest>
#include <optional>

#include "platform/portal_triggers.h"
#include "platform/xkb_keys.h"
#include "tests/kde_shortcuts.h"

// Checks the two directions of chord translation against fixed tables, then sweeps the Qt::Key
// enum for the keys no table lists. QTest runs a slot ending in _data first and then its partner
// once for each row, which fetches the columns by name. portalTriggerOf turns a chord into an
// optional trigger and keysOfTriggerDescription turns reported text into a list of chords, empty
// when nothing can be read. The sweep ties keysym, xkb name and trigger together by sending a key
// out and reading it back. The optional string must be a declared metatype to serve as a test data
// column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Keys = QList<QKeyCombination>;

QKeyCombination chord(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    return QKeyCombination(modifiers, key);
}

}  // namespace

class TestPortalTriggers : public QObject {
    Q_OBJECT
  private slots:
    // A row without a trigger expects nullopt, not an empty string, so a chord that can't be sent
    // stays distinct from one with odd text.
    void preferredTrigger_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<std::optional<QString>>("trigger");
        const auto row = [](const char* name, Qt::KeyboardModifiers modifiers, Qt::Key key,
                            std::optional<QString> trigger) {
            QTest::newRow(name) << chord(modifiers, key) << trigger;
        };
        const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier,
                                    ctrl = Qt::ControlModifier, alt = Qt::AltModifier;
        row("F9", none, Qt::Key_F9, QStringLiteral("F9"));
        row("Shift F9", shift, Qt::Key_F9, QStringLiteral("SHIFT+F9"));
        row("Ctrl F9", ctrl, Qt::Key_F9, QStringLiteral("CTRL+F9"));
        row("Alt Print", alt, Qt::Key_Print, QStringLiteral("ALT+Print"));
        row("Ctrl Print", ctrl, Qt::Key_Print, QStringLiteral("CTRL+Print"));
        row("Escape", none, Qt::Key_Escape, QStringLiteral("Escape"));
        row("F1", none, Qt::Key_F1, QStringLiteral("F1"));
        row("F12", none, Qt::Key_F12, QStringLiteral("F12"));
        row("F35", none, Qt::Key_F35, QStringLiteral("F35"));
        row("Scroll Lock", none, Qt::Key_ScrollLock, QStringLiteral("Scroll_Lock"));
        row("Pause", shift, Qt::Key_Pause, QStringLiteral("SHIFT+Pause"));
        row("Tab", alt, Qt::Key_Tab, QStringLiteral("ALT+Tab"));
        row("Zenkaku Hankaku", none, Qt::Key_Zenkaku_Hankaku, QStringLiteral("Zenkaku_Hankaku"));
        row("Muhenkan", none, Qt::Key_Muhenkan, QStringLiteral("Muhenkan"));
        // The name after the modifiers is the xkb one, which can differ from Qt's: Key_Henkan
        // becomes Henkan_Mode, so a trigger can't be built from the enum's spelling.
        row("Henkan", none, Qt::Key_Henkan, QStringLiteral("Henkan_Mode"));
        row("Hiragana Katakana", none, Qt::Key_Hiragana_Katakana, QStringLiteral("Hiragana_Katakana"));
        row("Insert", none, Qt::Key_Insert, QStringLiteral("Insert"));
        row("Delete", ctrl, Qt::Key_Delete, QStringLiteral("CTRL+Delete"));
        // xkb knows this keysym as Prior as well; the row pins the Page_Up spelling.
        row("Page Up", none, Qt::Key_PageUp, QStringLiteral("Page_Up"));
        row("Page Down", none, Qt::Key_PageDown, QStringLiteral("Page_Down"));
        row("Num Lock", none, Qt::Key_NumLock, QStringLiteral("Num_Lock"));
        // Qt::Key_A has the code of the capital letter, but keysym names are case-sensitive and
        // "A" would name the shifted symbol.
        row("a letter: the unshifted keysym", ctrl, Qt::Key_A, QStringLiteral("CTRL+a"));
        row("a digit", alt, Qt::Key_1, QStringLiteral("ALT+1"));
        row("space", none, Qt::Key_Space, QStringLiteral("space"));
        row("Meta", Qt::MetaModifier, Qt::Key_F9, QStringLiteral("LOGO+F9"));
        // Modifiers are a set of flags, so the order in the text comes from portalTriggerOf: CTRL
        // stands before SHIFT although the row names Shift first.
        row("two modifiers", shift | ctrl, Qt::Key_F9, QStringLiteral("CTRL+SHIFT+F9"));
        row("no key", none, Qt::Key(0), std::nullopt);
        // A modifier does not rescue a missing key: the result is nullopt, not a bare "CTRL+".
        row("no key with Ctrl", ctrl, Qt::Key(0), std::nullopt);
        row("unknown key", none, Qt::Key_unknown, std::nullopt);
        row("a modifier key alone", none, Qt::Key_Control, std::nullopt);
        // An unsupported modifier refuses the whole chord. Dropping the flag and sending plain
        // "F9" would ask for a different shortcut.
        row("the keypad flag", Qt::KeypadModifier, Qt::Key_F9, std::nullopt);
    }
    void preferredTrigger() {
        QFETCH(QKeyCombination, keys);
        QFETCH(std::optional<QString>, trigger);
        QCOMPARE(portalTriggerOf(keys), trigger);
    }

    void reportedDescription_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<Keys>("keys");
        // The description doubles as the row's name, so a failing row shows the very text that was
        // read.
        const auto row = [](const char* description, Keys keys) {
            QTest::newRow(description) << QString::fromUtf8(description) << keys;
        };
        row("F9", {chord(Qt::NoModifier, Qt::Key_F9)});
        row("Ctrl+F9", {chord(Qt::ControlModifier, Qt::Key_F9)});
        row("Shift+Print", {chord(Qt::ShiftModifier, Qt::Key_Print)});
        row("Alt+Print", {chord(Qt::AltModifier, Qt::Key_Print)});
        row("Meta+F9", {chord(Qt::MetaModifier, Qt::Key_F9)});
        row("Ctrl+Shift+F9", {chord(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F9)});
        row("Esc", {chord(Qt::NoModifier, Qt::Key_Escape)});
        row("ScrollLock", {chord(Qt::NoModifier, Qt::Key_ScrollLock)});
        row("PgUp", {chord(Qt::NoModifier, Qt::Key_PageUp)});
        row("Shift+PgDown", {chord(Qt::ShiftModifier, Qt::Key_PageDown)});
        row("Ins", {chord(Qt::NoModifier, Qt::Key_Insert)});
        row("Ctrl+Del", {chord(Qt::ControlModifier, Qt::Key_Delete)});
        row("NumLock", {chord(Qt::NoModifier, Qt::Key_NumLock)});
        // The space here belongs to the key's name. Spaces are dropped around a chord, as in "
        // Ctrl+F9 " below, but do not split it.
        row("Zenkaku Hankaku", {chord(Qt::NoModifier, Qt::Key_Zenkaku_Hankaku)});
        row("Hiragana Katakana", {chord(Qt::NoModifier, Qt::Key_Hiragana_Katakana)});
        row("Ctrl+A", {chord(Qt::ControlModifier, Qt::Key_A)});
        row(" Ctrl+F9 ", {chord(Qt::ControlModifier, Qt::Key_F9)});
        // Several triggers: all of them, in the desktop's order.
        row("F9, Ctrl+F9", {chord(Qt::NoModifier, Qt::Key_F9), chord(Qt::ControlModifier, Qt::Key_F9)});
        row("Meta+F9, Alt+F9", {chord(Qt::MetaModifier, Qt::Key_F9), chord(Qt::AltModifier, Qt::Key_F9)});
        row("", {});
        row("Strg+F9", {});  // a translated modifier is not read
        // A modifier with no key after it gives an empty list, not a chord holding key 0.
        row("Ctrl+", {});
    }
    void reportedDescription() {
        QFETCH(QString, description);
        QFETCH(Keys, keys);
        QCOMPARE(keysOfTriggerDescription(description), keys);
    }

    // Every key Qt names that has a keysym here is the key Qt's own keysym table makes of that
    // keysym, its xkb name names that keysym, and its trigger comes back from KDE as itself.
    void everyTranslatedKeyComesBack() {
        // The loop goes by names, so two enum names with one value are simply checked twice.
        const QMetaEnum keys = QMetaEnum::fromType<Qt::Key>();
        for (int i = 0; i < keys.keyCount(); ++i) {
            const auto key = Qt::Key(keys.value(i));
            const uint32_t keysym = keysymOfQtKey(key);
            // Zero means that the key has no keysym. Such keys are skipped, so this sweep can't
            // notice a key that lost its keysym; the tables above pin the ones they list.
            if (keysym == 0) continue;
            const QByteArray what = keys.key(i);
            // With no modifiers, no keyboard state and an invalid keycode, Qt has nothing but the
            // keysym to decide by.
            QVERIFY2(QXkbCommon::keysymToQtKey(keysym, Qt::NoModifier, nullptr, XKB_KEYCODE_INVALID) == key,
                     what);
            const QString name = xkbNameOfQtKey(key);
            // No flags makes the lookup case-sensitive, so "a" and "A" are not taken for the same
            // keysym.
            QVERIFY2(xkb_keysym_from_name(name.toLatin1().constData(), XKB_KEYSYM_NO_FLAGS) == keysym,
                     what + " is named " + name.toLatin1());
            // Ctrl goes along so that the round trip proves the modifier survives together with
            // the key.
            const QKeyCombination ctrl(Qt::ControlModifier, key);
            const std::optional<QString> trigger = portalTriggerOf(ctrl);
            QVERIFY2(trigger, what);
            const std::optional<QKeySequence> read = readAsKdeDoes(*trigger);
            // The tests before the index matter: the text may be unreadable, and it must give
            // exactly one chord before that chord is compared.
            QVERIFY2(read && read->count() == 1 && (*read)[0] == ctrl, qPrintable(*trigger));
        }
    }
};

QTEST_MAIN(TestPortalTriggers)
#include "test_portal_triggers.moc"
