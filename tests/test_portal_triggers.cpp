// The program's chords in the GlobalShortcuts portal's words and back: the preferred trigger we
// send, read as KDE reads it, and the trigger description KDE reports, read back to a chord.
#include <QtGui/private/qxkbcommon_p.h>
#include <xkbcommon/xkbcommon.h>

#include <QKeySequence>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTest>
#include <optional>

#include "capture/portal_triggers.h"
#include "settings/hot_key_table.h"

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<ListChord>)

namespace {

// Key-list and modifier-list entries.
constexpr int kNoKey = 0, kEsc = 1, kF1 = 2, kF9 = 10, kF12 = 13, kScrollLock = 14, kPause = 15, kTab = 16,
              kZenkaku = 17, kMuhenkan = 18, kHenkan = 19, kKatakana = 20, kInsert = 21, kDelete = 22,
              kPageUp = 25, kPageDown = 26, kNumLock = 27, kPrtSc = 28;
constexpr int kNone = 0, kShift = 1, kCtl = 2, kAlt = 3;

// A preferred trigger as xdg-desktop-portal-kde turns it into keys: upper-case modifier words,
// then an xkb key name looked up regardless of case; nullopt where it would refuse it.
std::optional<QKeySequence> readAsKdeDoes(const QString& trigger) {
    QStringList words = trigger.split(QLatin1Char('+'));
    const QString keyName = words.takeLast();
    Qt::KeyboardModifiers modifiers;
    for (const QString& word : words) {
        if (word == QLatin1String("SHIFT"))
            modifiers |= Qt::ShiftModifier;
        else if (word == QLatin1String("CTRL"))
            modifiers |= Qt::ControlModifier;
        else if (word == QLatin1String("ALT"))
            modifiers |= Qt::AltModifier;
        else
            return std::nullopt;
    }
    const xkb_keysym_t keysym =
        xkb_keysym_from_name(keyName.toUtf8().constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
    const int key = QXkbCommon::keysymToQtKey(keysym, Qt::NoModifier, nullptr, XKB_KEYCODE_INVALID);
    if (key == 0) return std::nullopt;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

}  // namespace

class TestPortalTriggers : public QObject {
    Q_OBJECT
  private slots:
    void preferredTrigger_data() {
        QTest::addColumn<int>("modifier");
        QTest::addColumn<int>("key");
        QTest::addColumn<std::optional<QString>>("trigger");
        const auto row = [](const char* name, int modifier, int key, std::optional<QString> trigger) {
            QTest::newRow(name) << modifier << key << trigger;
        };
        row("F9", kNone, kF9, QStringLiteral("F9"));
        row("Shift F9", kShift, kF9, QStringLiteral("SHIFT+F9"));
        row("Ctl F9", kCtl, kF9, QStringLiteral("CTRL+F9"));
        row("Alt PrtSc", kAlt, kPrtSc, QStringLiteral("ALT+Print"));
        row("Ctl PrtSc", kCtl, kPrtSc, QStringLiteral("CTRL+Print"));
        row("Esc", kNone, kEsc, QStringLiteral("Escape"));
        row("F1", kNone, kF1, QStringLiteral("F1"));
        row("F12", kNone, kF12, QStringLiteral("F12"));
        row("Scroll Lock", kNone, kScrollLock, QStringLiteral("Scroll_Lock"));
        row("Pause", kShift, kPause, QStringLiteral("SHIFT+Pause"));
        row("Tab", kAlt, kTab, QStringLiteral("ALT+Tab"));
        row("半角/全角", kNone, kZenkaku, QStringLiteral("Zenkaku_Hankaku"));
        row("無変換", kNone, kMuhenkan, QStringLiteral("Muhenkan"));
        row("変換", kNone, kHenkan, QStringLiteral("Henkan_Mode"));
        row("カタカナ/ひらがな", kNone, kKatakana, QStringLiteral("Hiragana_Katakana"));
        row("Insert", kNone, kInsert, QStringLiteral("Insert"));
        row("Delete", kCtl, kDelete, QStringLiteral("CTRL+Delete"));
        row("Page Up", kNone, kPageUp, QStringLiteral("Page_Up"));
        row("Page Down", kNone, kPageDown, QStringLiteral("Page_Down"));
        row("Num Lock", kNone, kNumLock, QStringLiteral("Num_Lock"));
        row("no key", kNone, kNoKey, std::nullopt);
        row("no key with Ctl", kCtl, kNoKey, std::nullopt);
        row("key past the list", kNone, 29, std::nullopt);
        row("negative key", kNone, -1, std::nullopt);
        row("modifier past the list", 4, kF9, std::nullopt);
        row("negative modifier", -1, kF9, std::nullopt);
    }
    void preferredTrigger() {
        QFETCH(int, modifier);
        QFETCH(int, key);
        QFETCH(std::optional<QString>, trigger);
        QCOMPARE(portalTriggerOfChord({modifier, key}), trigger);
    }

    void reportedDescription_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<std::optional<ListChord>>("chord");
        const auto row = [](const char* description, std::optional<ListChord> chord) {
            QTest::newRow(description) << QString::fromUtf8(description) << chord;
        };
        row("F9", ListChord{kNone, kF9});
        row("Ctrl+F9", ListChord{kCtl, kF9});
        row("Shift+Print", ListChord{kShift, kPrtSc});
        row("Alt+Print", ListChord{kAlt, kPrtSc});
        row("Esc", ListChord{kNone, kEsc});
        row("ScrollLock", ListChord{kNone, kScrollLock});
        row("PgUp", ListChord{kNone, kPageUp});
        row("Shift+PgDown", ListChord{kShift, kPageDown});
        row("Ins", ListChord{kNone, kInsert});
        row("Ctrl+Del", ListChord{kCtl, kDelete});
        row("NumLock", ListChord{kNone, kNumLock});
        row("Zenkaku Hankaku", ListChord{kNone, kZenkaku});
        row("Hiragana Katakana", ListChord{kNone, kKatakana});
        row(" Ctrl+F9 ", ListChord{kCtl, kF9});
        // Several triggers: the first one the lists can show.
        row("F9, Ctrl+F9", ListChord{kNone, kF9});
        row("Meta+F9, Alt+F9", ListChord{kAlt, kF9});
        row("", std::nullopt);
        row("Meta+F9", std::nullopt);
        row("Ctrl+Shift+F9", std::nullopt);
        row("Ctrl+Alt+Print", std::nullopt);
        row("F13", std::nullopt);
        row("Ctrl+A", std::nullopt);
        row("Space", std::nullopt);
        row("Strg+F9", std::nullopt);  // a translated modifier is not read
        row("Ctrl+", std::nullopt);
        row("+", std::nullopt);
    }
    void reportedDescription() {
        QFETCH(QString, description);
        QFETCH(std::optional<ListChord>, chord);
        QCOMPARE(chordOfTriggerDescription(description), chord);
    }

    // Every chord the lists can make goes to KDE and comes back as itself: KDE reads our
    // trigger into keys and describes them, and the description reads back to the same chord.
    void everyChordComesBack() {
        for (int key = 1; key < hotKeyCount(); ++key) {
            for (int modifier = kNone; modifier <= kAlt; ++modifier) {
                const ListChord chord{modifier, key};
                const std::optional<QString> trigger = portalTriggerOfChord(chord);
                QVERIFY2(trigger, qPrintable(QStringLiteral("key %1 modifier %2").arg(key).arg(modifier)));
                const std::optional<QKeySequence> keys = readAsKdeDoes(*trigger);
                QVERIFY2(keys, qPrintable(*trigger + QStringLiteral(" is not read by KDE")));
                const QString description = keys->toString(QKeySequence::NativeText);
                const std::optional<ListChord> back = chordOfTriggerDescription(description);
                QVERIFY2(back == chord,
                         qPrintable(*trigger + QStringLiteral(" came back from ") + description));
            }
        }
    }
};

QTEST_MAIN(TestPortalTriggers)
#include "test_portal_triggers.moc"
