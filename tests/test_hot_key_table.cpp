// The window's hot-key lists: the entries the user sees, the Qt keys and modifiers behind them,
// the chord texts of the messages, and that every entry reaches every key backend and back.
#include <QtGui/private/qxkbcommon_p.h>
#include <xkbcommon/xkbcommon.h>

#include <QKeyCombination>
#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <QTest>
#include <optional>

#include "platform/portal_triggers.h"
#include "platform/xkb_keys.h"
#include "settings/hot_key_table.h"
#include "tests/kde_shortcuts.h"

// Checks the fixed hot-key and modifier lists in both directions: from list position to Qt value
// and from Qt value back to position. The first test pins the order of the entries, and the later
// ones rely on it, because they pass plain positions such as 10 for F9. The last test walks the
// whole list and sends each chord through the X keysym and the portal trigger, reading the results
// back with Qt's own table and with the KDE helpers.
class TestHotKeyTable : public QObject {
    Q_OBJECT
  private slots:
    // Position is the contract here, so a new name in the middle shifts the numbers used further
    // down: the entry without a key is 0, Esc is 1, F1 is 2, and so F9 is 10 and PrtSc 28.
    void listsShowTheirEntries() {
        const QStringList keys{"キーで撮影しない",
                               "Esc",
                               "F1",
                               "F2",
                               "F3",
                               "F4",
                               "F5",
                               "F6",
                               "F7",
                               "F8",
                               "F9",
                               "F10",
                               "F11",
                               "F12",
                               "Scroll Lock",
                               "Pause",
                               "Tab",
                               "半角/全角",
                               "無変換",
                               "変換",
                               "カタカナ/ひらがな",
                               "Insert",
                               "Delete",
                               "Home",
                               "End",
                               "Page Up",
                               "Page Down",
                               "Num Lock",
                               "PrtSc"};
        QCOMPARE(hotKeyNames(), keys);
        QCOMPARE(hotKeyCount(), int(keys.size()));
        QCOMPARE(modifierNames(), (QStringList{"なし", "Shift", "Ctl", "Alt"}));
    }

    void entriesStandForQtKeys_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<Qt::Key>("key");
        // Entry 0 stands for no key as Qt::Key(0), and the lookup of Qt::Key(0) must give 0 again,
        // not the -1 of an unknown key.
        QTest::newRow("no key") << 0 << Qt::Key(0);
        QTest::newRow("Esc") << 1 << Qt::Key_Escape;
        QTest::newRow("F9") << 10 << Qt::Key_F9;
        QTest::newRow("半角/全角") << 17 << Qt::Key_Zenkaku_Hankaku;
        QTest::newRow("変換") << 19 << Qt::Key_Henkan;
        QTest::newRow("Page Down") << 26 << Qt::Key_PageDown;
        QTest::newRow("PrtSc") << 28 << Qt::Key_Print;
    }
    void entriesStandForQtKeys() {
        QFETCH(int, index);
        QFETCH(Qt::Key, key);
        QCOMPARE(qtKeyOfIndex(index), key);
        QCOMPARE(keyIndexOf(key), index);
    }

    void outsideTheListsIsNoKeyAndNoModifier() {
        // The list has 29 entries, so 28 is the last valid index and hotKeyCount() the first one
        // past the end.
        for (const int index : {-1, hotKeyCount(), 1000}) QCOMPARE(qtKeyOfIndex(index), Qt::Key(0));
        for (const int index : {-1, 4}) QCOMPARE(qtModifiersOfIndex(index), Qt::NoModifier);
        // A key that is not listed gives -1, since 0 is already taken by the entry without a key.
        QCOMPARE(keyIndexOf(Qt::Key_F13), -1);
        QCOMPARE(keyIndexOf(Qt::Key_A), -1);
        QCOMPARE(modifierIndexOf(Qt::MetaModifier), -1);
        // The list holds single modifiers, so a combination has no position even though both of
        // its parts have one.
        QCOMPARE(modifierIndexOf(Qt::ControlModifier | Qt::ShiftModifier), -1);
    }

    void modifiersStandForQtModifiers() {
        const QList<Qt::KeyboardModifiers> modifiers{Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                                     Qt::AltModifier};
        for (int index = 0; index < modifiers.size(); ++index) {
            QCOMPARE(qtModifiersOfIndex(index), modifiers[index]);
            QCOMPARE(modifierIndexOf(modifiers[index]), index);
        }
    }

    void chordTexts_data() {
        QTest::addColumn<int>("modifier");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("no modifier") << 0 << 10 << "F9";
        QTest::newRow("Ctl") << 2 << 10 << "Ctl + F9";
        QTest::newRow("Shift") << 1 << 28 << "Shift + PrtSc";
        QTest::newRow("Alt") << 3 << 17 << QString::fromUtf8("Alt + 半角/全角");
        // A modifier index outside 0 to 3 gives the bare key name, with no " + " left in front of
        // it.
        QTest::newRow("no modifier chosen") << -1 << 2 << "F1";
        QTest::newRow("modifier past the list") << 4 << 2 << "F1";
    }
    void chordTexts() {
        QFETCH(int, modifier);
        QFETCH(int, key);
        QFETCH(QString, text);
        QCOMPARE(chordText(modifier, key), text);
    }

    // Each entry with each modifier: an X keysym that Qt's own table reads as the entry's key, a
    // portal trigger KDE reads as the chord, and KDE's description of it reads back to the same
    // entries. A key added to the list that a backend cannot translate fails here.
    void everyEntryReachesEveryBackendAndBack() {
        // Starts at 1 because entry 0 has no key to translate.
        for (int key = 1; key < hotKeyCount(); ++key) {
            const Qt::Key qtKey = qtKeyOfIndex(key);
            const QByteArray what = hotKeyNames().at(key).toUtf8();
            const uint32_t keysym = keysymOfQtKey(qtKey);
            QVERIFY2(keysym != 0, what);
            // With no keyboard state and an invalid keycode, Qt has just the keysym to go by.
            QVERIFY2(QXkbCommon::keysymToQtKey(keysym, Qt::NoModifier, nullptr, XKB_KEYCODE_INVALID) == qtKey,
                     what);
            for (int modifier = 0; modifier < modifierNames().size(); ++modifier) {
                const QKeyCombination keys(qtModifiersOfIndex(modifier), qtKey);
                const std::optional<QString> trigger = portalTriggerOf(keys);
                // A failed QVERIFY2 returns from the test, so the trigger is dereferenced below
                // only when it holds a value.
                QVERIFY2(trigger, what);
                const std::optional<QKeySequence> read = readAsKdeDoes(*trigger);
                QVERIFY2(read, qPrintable(*trigger + QStringLiteral(" is not read by KDE")));
                const QString description = describedAsKdeDoes(*read);
                const QList<QKeyCombination> back = keysOfTriggerDescription(description);
                // The size is tested first, which keeps back[0] from being read on an empty list.
                // A description that reads back as two chords fails as well.
                QVERIFY2(back.size() == 1 && keyIndexOf(back[0].key()) == key &&
                             modifierIndexOf(back[0].keyboardModifiers()) == modifier,
                         qPrintable(*trigger + QStringLiteral(" came back from ") + description));
            }
        }
    }
};

QTEST_MAIN(TestHotKeyTable)
#include "test_hot_key_table.moc"
