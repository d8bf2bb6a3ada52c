// The two capture chords on their own, over fake hot keys and boxes: what is registered, what is
// said, what is released, and which trigger a press fires.
#include <QKeyCombination>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "capture/hot_key_bindings.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "tests/fakes/fake_services.h"

namespace {

using Slot = HotKeyBindings::Slot;

// Key-list and modifier-list entries.
constexpr int kNoKey = 0, kF1 = 2, kF9 = 10, kF10 = 11, kPrtSc = 28;
// These are list positions as the settings store them, not Qt values. The tests put these in and
// expect the Qt constants below to come out: entry 10 has to be registered as Qt::Key_F9.
constexpr int kNone = 0, kShift = 1, kCtl = 2, kAlt = 3;
// What the window system is asked for.
constexpr Qt::Key kQtF1 = Qt::Key_F1, kQtF9 = Qt::Key_F9, kQtF10 = Qt::Key_F10, kQtPrint = Qt::Key_Print;
constexpr Qt::KeyboardModifier kQtNone = Qt::NoModifier, kQtShift = Qt::ShiftModifier,
                               kQtCtl = Qt::ControlModifier, kQtAlt = Qt::AltModifier;

// Compared as a whole, line breaks included, so any change to the wording or to the \n\r pairs has
// to be made here as well.
const QString kEqualKeys = QStringLiteral(
    "固定範囲用と毎回範囲用のキーが同じです。\n\r\n\r特に理由が無ければ異なるキーにすることをオススメします"
    "。");

// The chord is named with the labels of the lists, such as "Ctl + PrtSc" or plain "F1" without a
// modifier, and not with Qt's key names.
QString heldElsewhere(const QString& chord) {
    return QStringLiteral(
               "スクショキー「%1」は他のアプリが使用中のため登録できませんでした。\n\r\n\r"
               "別のキーにすることをオススメします。")
        .arg(chord);
}

// A chord as the window system is asked for it.
struct Chord {
    Qt::KeyboardModifiers modifiers;
    // Zero stands for "no chord": chordsAreReleased() passes Chord{} in the rows where no other
    // program holds anything.
    Qt::Key key = Qt::Key(0);
    // Lets QCOMPARE compare whole lists of chords, in which the order counts too.
    bool operator==(const Chord&) const = default;
};
using Chords = QList<Chord>;

// Both chords as the settings store them: key and modifier entries of each slot.
struct Stored {
    // The rows fill this by position: {kF9, kShift, kF10, kNone} is Shift + F9 for the fixed range
    // and F10 per shot. Stored{} leaves both slots without a key.
    int fixedKey = kNoKey, fixedModifier = kNone, regionKey = kNoKey, regionModifier = kNone;
};

// A complete set of fakes, settings and bindings for one test row. The order of the members
// matters: dir must exist before settings takes its path from it, and bindings comes after
// platform and settings so that it is destroyed before the objects it was built on.
struct Bindings {
    QTemporaryDir dir;
    FakePlatform platform;
    Settings settings{dir.filePath(QStringLiteral("kasumiro_ユーザー設定.ini"))};
    std::unique_ptr<HotKeyBindings> bindings;
    QList<CaptureTrigger> fired;

    FakeHotKeys& keys() { return *platform.hotKeys; }
    const QStringList& messages() { return platform.dialogs->messages; }

    // Builds the bindings on the stored chords and binds them, as start-up does.
    HotKeyBindings& start(const Stored& stored) {
        // Stored before binding, because bindStored() gets its chords from the settings and not
        // from arguments.
        settings.store({{Setting::FixedKey, stored.fixedKey},
                        {Setting::FixedModifier, stored.fixedModifier},
                        {Setting::RegionKey, stored.regionKey},
                        {Setting::RegionModifier, stored.regionModifier}});
        // The path given here comes back in the commands that withoutAPortalTheAdviceIsGivenOnce()
        // looks for.
        bindings = std::make_unique<HotKeyBindings>(keys(), *platform.dialogs, settings,
                                                    QStringLiteral("/opt/k/kasumiro"));
        // The lambda keeps a pointer to this fixture, so a Bindings must not be moved once start()
        // has run.
        QObject::connect(bindings.get(), &HotKeyBindings::fired,
                         [this](CaptureTrigger trigger) { fired << trigger; });
        bindings->bindStored();
        return *bindings;
    }
    // Keeps the order of the fake's list, in which a chord registered again goes to the end. The
    // expected lists of the change tests rely on that.
    Chords active() {
        Chords chords;
        for (const FakeHotKeys::Registration& r : keys().active) chords << Chord{r.modifiers, r.key};
        return chords;
    }
    // The id a chord is registered under; -1 when nobody holds it.
    int idOf(Chord chord) {
        // Both parts must match exactly: looking for F9 does not find Shift + F9.
        for (const FakeHotKeys::Registration& r : keys().active)
            if (r.modifiers == chord.modifiers && r.key == chord.key) return r.id;
        return -1;
    }
};

}  // namespace

// Needed for QFETCH, which carries the rows' values in a QVariant. Declaring Chord covers Chords
// as well, since QList of a known type is known to Qt.
Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(Chord)

namespace QTest {
// Makes a failed comparison of two chords print their values; without it QCOMPARE could not show
// what differed.
template <>
inline char* toString(const Chord& chord) {
    // Qt Test frees the text with delete[], hence the qstrdup copy. Ctl + F9 is printed as
    // (0x4000000, 0x1000038).
    return qstrdup(QByteArray("(0x" + QByteArray::number(chord.modifiers.toInt(), 16) + ", 0x" +
                              QByteArray::number(int(chord.key), 16) + ")")
                       .constData());
}
}  // namespace QTest

// Each test builds a Bindings of its own, so no registration, message or setting passes from one
// row to the next. The usual course is to prepare the fakes, call start(), act through change() or
// a fake event, and then compare the active chords, the messages, the number of releases or the
// fired triggers.
class HotKeyBindingsTest : public QObject {
    Q_OBJECT
  private slots:
    void bothChordsAreRegisteredAtStart_data() {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<Chords>("registered");  // fixed-range chord first
        QTest::newRow("F9 and Ctl + F9")
            << Stored{kF9, kNone, kF9, kCtl} << Chords{{kQtNone, kQtF9}, {kQtCtl, kQtF9}};
        QTest::newRow("Shift + F1 and Alt + PrtSc")
            << Stored{kF1, kShift, kPrtSc, kAlt} << Chords{{kQtShift, kQtF1}, {kQtAlt, kQtPrint}};
        // The per-shot slot still has a modifier entry, but without a key there is nothing to
        // register.
        QTest::newRow("fixed range only") << Stored{kF9, kNone, kNoKey, kCtl} << Chords{{kQtNone, kQtF9}};
        QTest::newRow("per shot only") << Stored{kNoKey, kNone, kF10, kNone} << Chords{{kQtNone, kQtF10}};
        QTest::newRow("neither") << Stored{kNoKey, kShift, kNoKey, kShift} << Chords{};
        // A list without a selection stores -1, which must count as no key and not be used as a
        // position.
        QTest::newRow("no entry chosen") << Stored{-1, kNone, -1, -1} << Chords{};
    }
    void bothChordsAreRegisteredAtStart() {
        QFETCH(Stored, stored);
        QFETCH(Chords, registered);
        Bindings b;
        b.start(stored);
        QCOMPARE(b.active(), registered);
        // Both slots may share a key, as F9 and Ctl + F9 do, so the id is what has to tell their
        // registrations apart.
        if (registered.size() == 2) QVERIFY(b.keys().active.at(0).id != b.keys().active.at(1).id);
        QCOMPARE(b.messages(), QStringList());
        QCOMPARE(b.keys().unregisterCalls, 0);
    }

    void changingOnePairReregistersOnlyIt_data() {
        QTest::addColumn<int>("slot");  // 0: fixed range, 1: per shot
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<Chords>("registered");  // afterwards, the unchanged one first
        QTest::addColumn<int>("released");
        // Every row starts from F9 and Alt + F1. Here F9 is released once, Alt + F1 stays where it
        // was, and Ctl + F9 is added behind it.
        QTest::newRow("fixed range to Ctl + F9")
            << 0 << kF9 << kCtl << Chords{{kQtAlt, kQtF1}, {kQtCtl, kQtF9}} << 1;
        QTest::newRow("per shot to Shift + PrtSc")
            << 1 << kPrtSc << kShift << Chords{{kQtNone, kQtF9}, {kQtShift, kQtPrint}} << 1;
        // Taking the key away releases the old chord and registers no new one, whatever the
        // modifier entry says.
        QTest::newRow("fixed range to no key") << 0 << kNoKey << kAlt << Chords{{kQtAlt, kQtF1}} << 1;
        QTest::newRow("per shot to no entry") << 1 << -1 << kNone << Chords{{kQtNone, kQtF9}} << 1;
    }
    void changingOnePairReregistersOnlyIt() {
        QFETCH(int, slot);
        QFETCH(int, key);
        QFETCH(int, modifier);
        QFETCH(Chords, registered);
        QFETCH(int, released);
        Bindings b;
        HotKeyBindings& bindings = b.start({kF9, kNone, kF1, kAlt});
        const Chord untouched = slot == 0 ? Chord{kQtAlt, kQtF1} : Chord{kQtNone, kQtF9};
        const int untouchedId = b.idOf(untouched);
        bindings.change(slot == 0 ? Slot::FixedRange : Slot::Region, key, modifier);
        QCOMPARE(b.active(), registered);
        // An unchanged id shows that the other chord was not registered anew under another one.
        // The comparison above has already found it active, so the two ids cannot both be -1.
        QCOMPARE(b.idOf(untouched), untouchedId);
        QCOMPARE(b.keys().unregisterCalls, released);
        // The new pair is in the settings file at once.
        const IniFile ini(b.settings.path());
        // The fallback -9 appears in no row, so a missing entry fails the test. A fallback of -1
        // would hide it in "per shot to no entry", where -1 is the stored value.
        QCOMPARE(ini.readInteger("System", slot == 0 ? "Key1Number" : "Key2Number", -9), key);
        QCOMPARE(ini.readInteger("System", slot == 0 ? "Key1AddNumber" : "Key2AddNumber", -9), modifier);
        QCOMPARE(b.messages(), QStringList());
    }

    void aPairWithNothingToReleaseReleasesNothing() {
        Bindings b;
        HotKeyBindings& bindings = b.start({kNoKey, kNone, kF1, kAlt});
        // The slot had no key until now, so the count of releases must stay at 0 while Shift + F9
        // is added.
        bindings.change(Slot::FixedRange, kF9, kShift);
        QCOMPARE(b.keys().unregisterCalls, 0);
        QCOMPARE(b.active(), (Chords{{kQtAlt, kQtF1}, {kQtShift, kQtF9}}));
        // This gives back Shift + F9, the one release counted below. The next call changes only
        // the modifier of a slot without a key and must release nothing.
        bindings.change(Slot::FixedRange, kNoKey, kShift);
        bindings.change(Slot::FixedRange, kNoKey, kNone);
        QCOMPARE(b.keys().unregisterCalls, 1);  // only the chord that was asked for
    }

    void alikeChordsWarn_data() {
        QTest::addColumn<Stored>("stored");
        // The marker is -2 because -1 is already a proper value, the one for no entry chosen.
        QTest::addColumn<int>("changeRegionKey");  // -2: no change
        QTest::addColumn<int>("changeRegionModifier");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<Chords>("registered");
        // Each slot is checked after its own registration, which gives two messages, while the
        // chord itself can be held only once.
        QTest::newRow("alike at start: after each registration")
            << Stored{kF9, kCtl, kF9, kCtl} << -2 << 0 << QStringList{kEqualKeys, kEqualKeys}
            << Chords{{kQtCtl, kQtF9}};
        QTest::newRow("made alike by a change") << Stored{kF9, kNone, kF10, kNone} << kF9 << kNone
                                                << QStringList{kEqualKeys} << Chords{{kQtNone, kQtF9}};
        // The two messages come from the start, when both slots were F9. The change to F10 adds
        // none and leaves both chords registered.
        QTest::newRow("made different by a change")
            << Stored{kF9, kNone, kF9, kNone} << kF10 << kNone << QStringList{kEqualKeys, kEqualKeys}
            << Chords{{kQtNone, kQtF9}, {kQtNone, kQtF10}};
        QTest::newRow("same key, other modifier")
            << Stored{kF9, kNone, kF9, kShift} << -2 << 0 << QStringList{}
            << Chords{{kQtNone, kQtF9}, {kQtShift, kQtF9}};
        // Equal entries are no clash as long as they have no key, so nothing is said although both
        // modifiers are Alt.
        QTest::newRow("both without a key")
            << Stored{kNoKey, kAlt, kNoKey, kAlt} << -2 << 0 << QStringList{} << Chords{};
    }
    void alikeChordsWarn() {
        QFETCH(Stored, stored);
        QFETCH(int, changeRegionKey);
        QFETCH(int, changeRegionModifier);
        QFETCH(QStringList, messages);
        QFETCH(Chords, registered);
        Bindings b;
        HotKeyBindings& bindings = b.start(stored);
        if (changeRegionKey != -2) bindings.change(Slot::Region, changeRegionKey, changeRegionModifier);
        QCOMPARE(b.messages(), messages);
        QCOMPARE(b.active(), registered);
    }

    // Alike chords that another program holds as well: the one message is that they are alike.
    void alikeChordsHeldElsewhereWarnOnlyOfBeingAlike() {
        Bindings b;
        b.keys().taken.append({kQtNone, kQtCtl, kQtPrint});
        b.start({kPrtSc, kCtl, kPrtSc, kCtl});
        QCOMPARE(b.messages(), (QStringList{kEqualKeys, kEqualKeys}));
        QVERIFY(b.keys().active.isEmpty());
    }

    void chordHeldElsewhereIsReportedOnce_data() {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<Chord>("taken");
        QTest::addColumn<QString>("named");
        QTest::addColumn<Chords>("registered");
        // Also decides which pair is changed afterwards: the one that is not held elsewhere.
        QTest::addColumn<bool>("fixedHeld");  // else the per-shot chord is the held one
        QTest::newRow("fixed range") << Stored{kPrtSc, kCtl, kF9, kNone} << Chord{kQtCtl, kQtPrint}
                                     << QStringLiteral("Ctl + PrtSc") << Chords{{kQtNone, kQtF9}} << true;
        QTest::newRow("per shot") << Stored{kF9, kNone, kF10, kAlt} << Chord{kQtAlt, kQtF10}
                                  << QStringLiteral("Alt + F10") << Chords{{kQtNone, kQtF9}} << false;
        QTest::newRow("without a modifier") << Stored{kF1, kNone, kF9, kNone} << Chord{kQtNone, kQtF1}
                                            << QStringLiteral("F1") << Chords{{kQtNone, kQtF9}} << true;
    }
    void chordHeldElsewhereIsReportedOnce() {
        QFETCH(Stored, stored);
        QFETCH(Chord, taken);
        QFETCH(QString, named);
        QFETCH(Chords, registered);
        QFETCH(bool, fixedHeld);
        Bindings b;
        // Has to be in place before start(), which asks for both chords at once.
        b.keys().taken.append({0, taken.modifiers, taken.key});
        HotKeyBindings& bindings = b.start(stored);
        QCOMPARE(b.messages(), QStringList{heldElsewhere(named)});
        QCOMPARE(b.active(), registered);
        // Changing the other pair does not tell of the held chord again.
        if (fixedHeld)
            bindings.change(Slot::Region, kF10, kNone);
        else
            bindings.change(Slot::FixedRange, kF1, kNone);
        // Still the message from the start: the other pair moved to a free chord, and the held one
        // was not reported again.
        QCOMPARE(b.messages().size(), 1);
    }

    // After a keyboard layout change another program holds one chord: that one is named, as at
    // start, and the other one is left alone.
    void aChordLostAtALayoutChangeIsReported_data() {
        QTest::addColumn<bool>("fixedLost");
        QTest::addColumn<QString>("named");
        QTest::newRow("fixed range") << true << QStringLiteral("Ctl + PrtSc");
        QTest::newRow("per shot") << false << QStringLiteral("Alt + F10");
    }
    void aChordLostAtALayoutChangeIsReported() {
        QFETCH(bool, fixedLost);
        QFETCH(QString, named);
        Bindings b;
        b.start({kPrtSc, kCtl, kF10, kAlt});
        QCOMPARE(b.messages(), QStringList());
        const int id = b.idOf(fixedLost ? Chord{kQtCtl, kQtPrint} : Chord{kQtAlt, kQtF10});
        // Guards the next step: -1 would mean that the chord was never registered and that there
        // is nothing to lose.
        QVERIFY(id >= 0);
        // Takes away a registration that had been granted. The message must come from this event
        // alone, as neither change() nor bindStored() is called again.
        b.keys().loseToAnotherProgram(id);
        QCOMPARE(b.messages(), QStringList{heldElsewhere(named)});
    }

    void chordsAreReleased_data() {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<Chord>("taken");  // a chord another program holds; (0, 0) for none
        QTest::addColumn<bool>("releaseFirst");
        QTest::addColumn<int>("released");
        QTest::newRow("both") << Stored{kF9, kNone, kF10, kNone} << Chord{} << false << 2;
        QTest::newRow("one") << Stored{kF9, kNone, kNoKey, kNone} << Chord{} << false << 1;
        QTest::newRow("none") << Stored{} << Chord{} << false << 0;
        // A chord asked for but held elsewhere is released all the same, as it always was.
        QTest::newRow("one held elsewhere")
            << Stored{kF9, kNone, kF10, kNone} << Chord{kQtNone, kQtF10} << false << 2;
        // releaseAll() makes both releases, and destroying the bindings afterwards must add none,
        // so the total is 2 and not 4.
        QTest::newRow("released before") << Stored{kF9, kNone, kF10, kNone} << Chord{} << true << 2;
    }
    void chordsAreReleased() {
        QFETCH(Stored, stored);
        QFETCH(Chord, taken);
        QFETCH(bool, releaseFirst);
        QFETCH(int, released);
        Bindings b;
        if (taken.key != Qt::Key(0)) b.keys().taken.append({0, taken.modifiers, taken.key});
        b.start(stored);
        if (releaseFirst) {
            b.bindings->releaseAll();
            QVERIFY(b.keys().active.isEmpty());
        }
        // Destroying the bindings is itself a way to release: in the other rows nothing else gives
        // the chords back.
        b.bindings.reset();
        QVERIFY(b.keys().active.isEmpty());
        // Counts the calls and not the chords freed: with F10 held elsewhere one chord was active,
        // yet two calls are expected.
        QCOMPARE(b.keys().unregisterCalls, released);
        // A press that still arrives reaches nobody.
        QCOMPARE(b.keys().registerHotKey(1, kQtNone, kQtF9), HotKeys::Result::Registered);
        // The test has just registered F9 again under id 1, the id of the fixed-range slot. A
        // connection that outlived the bindings would show up as an entry in fired.
        b.keys().press(kQtNone, kQtF9);
        QVERIFY(b.fired.isEmpty());
    }

    void aPressFiresTheRightTrigger_data() {
        QTest::addColumn<Chord>("pressed");
        QTest::addColumn<QList<CaptureTrigger>>("fired");
        QTest::newRow("fixed-range chord")
            << Chord{kQtShift, kQtF9} << QList<CaptureTrigger>{CaptureTrigger::FixedKey};
        QTest::newRow("per-shot chord")
            << Chord{kQtCtl, kQtF9} << QList<CaptureTrigger>{CaptureTrigger::RegionKey};
        // Modifiers count: plain F9 belongs to neither slot, although both slots use that key.
        QTest::newRow("the chord without its modifier") << Chord{kQtNone, kQtF9} << QList<CaptureTrigger>{};
        // F1 is registered by the test itself under 12345, so the press has a real registration
        // behind it but must not be taken for either slot.
        QTest::newRow("a chord of another id") << Chord{kQtNone, kQtF1} << QList<CaptureTrigger>{};
    }
    void aPressFiresTheRightTrigger() {
        QFETCH(Chord, pressed);
        QFETCH(QList<CaptureTrigger>, fired);
        Bindings b;
        // The same key in both slots leaves only the modifier to decide between FixedKey and
        // RegionKey.
        b.start({kF9, kShift, kF9, kCtl});
        // Someone else registered F1 under an id that is none of ours.
        QCOMPARE(b.keys().registerHotKey(12345, kQtNone, kQtF1), HotKeys::Result::Registered);
        b.keys().press(pressed.modifiers, pressed.key);
        QCOMPARE(b.fired, fired);
    }

    // A desktop that binds the keys itself reports the keys it gave each shortcut: the settings and
    // the lists take the first the lists can show; a refusal is said as a chord held elsewhere.
    void theDesktopsAnswersCount_data() {
        // A list of key combinations, as one shortcut may be given several; not to be confused
        // with the Chords of this file.
        QTest::addColumn<HotKeys::Chords>("given");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<QString>("named");  // the fixed-range chord as a refusal names it afterwards
        const auto row = [](const char* name, HotKeys::Chords given, int key, int modifier,
                            const char* named) {
            QTest::newRow(name) << given << key << modifier << QString::fromUtf8(named);
        };
        const QKeyCombination meta = Qt::MetaModifier | kQtF10;
        row("the chord asked for", {kQtShift | kQtF9}, kF9, kShift, "Shift + F9");
        row("another key the user gave", {kQtCtl | kQtF10}, kF10, kCtl, "Ctl + F10");
        row("no modifier", {kQtNone | kQtPrint}, kPrtSc, kNone, "PrtSc");
        // This chord and those of the next four rows cannot be shown by the lists, so the stored
        // Shift + F9 has to stay as it was.
        row("a modifier the lists lack", {meta}, kF9, kShift, "Shift + F9");
        // A slot stores a single modifier entry, so Ctl and Shift together have no place in it.
        row("two modifiers", {kQtCtl | kQtShift | kQtF10}, kF9, kShift, "Shift + F9");
        row("a key the lists lack", {kQtNone | Qt::Key_F13}, kF9, kShift, "Shift + F9");
        row("a letter", {kQtCtl | Qt::Key_A}, kF9, kShift, "Shift + F9");
        row("no key at all", {}, kF9, kShift, "Shift + F9");
        // The fixed range now equals the per-shot chord, plain F10. The test still expects no
        // message: an answer from the desktop does not bring up the warning about alike chords.
        row("several: the first", {kQtNone | kQtF10, kQtCtl | kQtF10}, kF10, kNone, "F10");
        // Meta + F10 is passed over because the lists have no Meta, and Alt + F10, the next one,
        // is stored.
        row("several: the first the lists show", {meta, kQtAlt | kQtF10}, kF10, kAlt, "Alt + F10");
    }
    void theDesktopsAnswersCount() {
        QFETCH(HotKeys::Chords, given);
        QFETCH(int, key);
        QFETCH(int, modifier);
        QFETCH(QString, named);
        Bindings b;
        HotKeyBindings& bindings = b.start({kF9, kShift, kF10, kNone});
        // Each slot registers with a fixed id, a fixed name and a text for the user: 1 for the
        // fixed range, 2 for per shot.
        QVERIFY(b.keys().names.contains(QStringLiteral("1 capture-fixed 固定範囲スクショ")));
        QVERIFY(b.keys().names.contains(QStringLiteral("2 capture-region 毎回範囲指定スクショ")));
        int shown = 0;
        QObject::connect(&bindings, &HotKeyBindings::chordsChanged, [&shown] { ++shown; });
        b.keys().answerBound(b.idOf({kQtShift, kQtF9}), given);
        QCOMPARE(b.settings.number(Setting::FixedKey), key);
        QCOMPARE(b.settings.number(Setting::FixedModifier), modifier);
        // The signal is due only when the stored pair really changes: Ctl + F10 gives 1, while
        // getting Shift + F9 back, or something the lists cannot show, gives 0.
        QCOMPARE(shown, key == kF9 && modifier == kShift ? 0 : 1);
        QCOMPARE(IniFile(b.settings.path())
                     .readInteger(QStringLiteral("System"), QStringLiteral("Key1Number"), -1),
                 key);
        QVERIFY(b.messages().isEmpty());

        b.keys().answerRefused(QStringLiteral("cancelled"));
        // One refusal covers both slots, so there are two messages, the fixed range first. It is
        // named by the chord stored since the answer, "Ctl + F10" for instance, and the reason
        // "cancelled" does not appear.
        QCOMPARE(b.messages(), (QStringList{heldElsewhere(named), heldElsewhere(QStringLiteral("F10"))}));
    }

    // Where the desktop binds keys itself and offers no portal, choosing a chord tells once how to
    // bind the commands; start-up says nothing.
    void withoutAPortalTheAdviceIsGivenOnce() {
        Bindings b;
        // Set before start(), so that start-up already runs under this condition and its silence
        // can be checked.
        b.keys().desktopBindsKeys = true;
        HotKeyBindings& bindings = b.start({kF9, kNone, kF10, kNone});
        QVERIFY(b.messages().isEmpty());
        bindings.change(Slot::FixedRange, kF1, kNone);
        bindings.change(Slot::Region, kF9, kCtl);
        // Two changes, one message: the first already names the commands for both slots, so the
        // second has nothing to add.
        QCOMPARE(b.messages().size(), 1);
        // The client's path, which the user starts: not the window executable's.
        QVERIFY(b.messages().first().contains(QStringLiteral("/opt/k/kasumiro --capture fixed")));
        QVERIFY(b.messages().first().contains(QStringLiteral("/opt/k/kasumiro --capture region")));
    }
};

QTEST_MAIN(HotKeyBindingsTest)
#include "test_hot_key_bindings.moc"
