/*
 * Ties two capture chords to the system's hot-key service and turns a press into a signal that
 * carries its trigger. The settings hold the only copy of a chord, so a change is stored first,
 * then the old binding is released and the new one bound from the store. The service answers
 * through handlers set in the constructor: a press, a key the desktop picked, a refusal or a loss.
 * The asked_ flags record which slots have a request outstanding and decide what is released or
 * reported.
 */
#include "capture/hot_key_bindings.h"

#include <QKeyCombination>
#include <utility>

#include "platform/services.h"
#include "settings/hot_key_table.h"
#include "settings/settings.h"

namespace {

// The ids our chords are registered under: one per slot, stable for the run.
int idOf(HotKeyBindings::Slot slot) { return slot == HotKeyBindings::Slot::FixedRange ? 1 : 2; }
// The inverse of idOf for our two ids. Any id but 1 comes out as Region, so callers must pass a
// registered one.
HotKeyBindings::Slot slotOf(int id) {
    return id == idOf(HotKeyBindings::Slot::FixedRange) ? HotKeyBindings::Slot::FixedRange
                                                        : HotKeyBindings::Slot::Region;
}
// The position in asked_, one less than the id: Region has id 2 but index 1.
std::size_t indexOf(HotKeyBindings::Slot slot) { return slot == HotKeyBindings::Slot::FixedRange ? 0 : 1; }

}  // namespace

HotKeyBindings::HotKeyBindings(HotKeys& hotKeys, Dialogs& dialogs, Settings& settings, QString programPath)
    : hotKeys_(hotKeys), dialogs_(dialogs), settings_(settings), programPath_(std::move(programPath)) {
    // Both ids are compared here, so an unknown id fires nothing, where slotOf would call it
    // Region.
    hotKeys_.setHandler([this](int id) {
        if (id == idOf(Slot::FixedRange))
            emit fired(CaptureTrigger::FixedKey);
        else if (id == idOf(Slot::Region))
            emit fired(CaptureTrigger::RegionKey);
    });
    hotKeys_.describe(idOf(Slot::FixedRange), QStringLiteral("capture-fixed"),
                      QStringLiteral("固定範囲スクショ"));
    hotKeys_.describe(idOf(Slot::Region), QStringLiteral("capture-region"),
                      QStringLiteral("毎回範囲指定スクショ"));
    // The refusal's own text is dropped; reportRefusal names the chords from the settings.
    hotKeys_.setAnswerHandlers([this](int id, const HotKeys::Chords& given) { takeDesktopsKey(id, given); },
                               [this](const QString&) { reportRefusal(); });
    hotKeys_.setLostHandler([this](int id) { reportHeldElsewhere(slotOf(id)); });
}

// The handlers capture this, so they are cleared before the release: nothing can then call into an
// object being destroyed.
HotKeyBindings::~HotKeyBindings() {
    hotKeys_.setHandler(nullptr);
    hotKeys_.setAnswerHandlers(nullptr, nullptr);
    hotKeys_.setLostHandler(nullptr);
    releaseAll();
}

HotKeyBindings::Chord HotKeyBindings::storedChord(Slot slot) const {
    if (slot == Slot::FixedRange)
        return {settings_.number(Setting::FixedKey), settings_.number(Setting::FixedModifier)};
    return {settings_.number(Setting::RegionKey), settings_.number(Setting::RegionModifier)};
}

void HotKeyBindings::bindStored() {
    bind(Slot::FixedRange);
    bind(Slot::Region);
}

void HotKeyBindings::change(Slot slot, int keyIndex, int modifierIndex) {
    if (slot == Slot::FixedRange)
        settings_.store({{Setting::FixedKey, keyIndex}, {Setting::FixedModifier, modifierIndex}});
    else
        settings_.store({{Setting::RegionKey, keyIndex}, {Setting::RegionModifier, modifierIndex}});
    // Releasing goes by the slot's id, not its chord, so it still finds the old binding after the
    // new chord is stored.
    release(slot);
    // bindStored ignores this result, so the advice follows a change, not start-up. The flag is
    // set before the box opens, so a change made meanwhile cannot show it twice.
    if (bind(slot) == HotKeys::Result::DesktopBindsKeys && !adviceShown_) {
        adviceShown_ = true;
        dialogs_.showMessage(
            QStringLiteral(
                "このデスクトップでは、アプリがキーを直接登録できません。\n\r"
                "デスクトップのキーボード設定で、キーに次のコマンドを割り当ててください。\n\r\n\r"
                "固定範囲スクショ: %1 --capture fixed\n\r毎回範囲指定スクショ: %1 --capture region")
                .arg(programPath_));
    }
}

HotKeys::Result HotKeyBindings::bind(Slot slot) {
    const Chord chord = storedChord(slot);
    // An unset slot leaves before asked_ is set, so it is not released, reported or compared with
    // the other.
    if (chord.key <= 0) return HotKeys::Result::NoKey;
    // Set before registering, and kept when the chord is refused, so that a later answer finds the
    // slot marked.
    asked_[indexOf(slot)] = true;
    const HotKeys::Result result =
        hotKeys_.registerHotKey(idOf(slot), qtModifiersOfIndex(chord.modifier), qtKeyOfIndex(chord.key));
    // Two alike chords are told about once, below, not as a chord another program holds.
    if (result == HotKeys::Result::InUse && !(storedChord(Slot::FixedRange) == storedChord(Slot::Region)))
        reportHeldElsewhere(slot);
    warnIfBothAlike();
    return result;
}

std::optional<HotKeyBindings::Chord> HotKeyBindings::listedChordOf(const HotKeys::Chords& given) {
    // Of several, the first the lists can show: one key of the key list with no modifier or one
    // of the modifier list.
    for (const QKeyCombination keys : given) {
        const int key = keyIndexOf(keys.key()), modifier = modifierIndexOf(keys.keyboardModifiers());
        // Key index 0 means no key and is passed over, while modifier index 0 is valid: of (0, 1)
        // and (5, 0) the second is returned.
        if (key > 0 && modifier >= 0) return Chord{key, modifier};
    }
    return std::nullopt;
}

void HotKeyBindings::takeDesktopsKey(int id, const HotKeys::Chords& given) {
    // The desktop's own key for the shortcut is what counts; the lists show it where they can.
    const Slot slot = slotOf(id);
    const std::optional<Chord> listed = listedChordOf(given);
    // A key the lists cannot show leaves the settings as they are, and an unchanged one causes no
    // write and no signal.
    if (!listed || *listed == storedChord(slot)) return;
    if (slot == Slot::FixedRange)
        settings_.store({{Setting::FixedKey, listed->key}, {Setting::FixedModifier, listed->modifier}});
    else
        settings_.store({{Setting::RegionKey, listed->key}, {Setting::RegionModifier, listed->modifier}});
    // Sent after the store, so a listener that reads the settings gets the new chord.
    emit chordsChanged();
}

void HotKeyBindings::reportRefusal() {
    // As when another program holds a chord: each chord asked for is named once.
    for (const Slot slot : {Slot::FixedRange, Slot::Region})
        if (asked_[indexOf(slot)]) reportHeldElsewhere(slot);
}

// The text comes from the settings, so a new chord must be stored before this is called. chordText
// takes the modifier first, the reverse of Chord's order.
void HotKeyBindings::reportHeldElsewhere(Slot slot) {
    const Chord chord = storedChord(slot);
    dialogs_.showMessage(
        QStringLiteral("スクショキー「%1」は他のアプリが使用中のため登録できませんでした。\n\r\n\r"
                       "別のキーにすることをオススメします。")
            .arg(chordText(chord.modifier, chord.key)));
}

void HotKeyBindings::warnIfBothAlike() {
    if (storedChord(Slot::FixedRange) == storedChord(Slot::Region))
        dialogs_.showMessage(
            QStringLiteral("固定範囲用と毎回範囲用のキーが同じです。\n\r\n\r特に理由が無ければ異なるキーにす"
                           "ることをオススメします。"));
}

// A slot not asked for is skipped, so releasing twice does no harm.
void HotKeyBindings::release(Slot slot) {
    if (!asked_[indexOf(slot)]) return;
    hotKeys_.unregisterHotKey(idOf(slot));
    asked_[indexOf(slot)] = false;
}

void HotKeyBindings::releaseAll() {
    release(Slot::FixedRange);
    release(Slot::Region);
}
