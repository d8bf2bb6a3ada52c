#pragma once
// The two system-wide capture keys: the fixed-range key and the per-shot key, each a chord of a
// key and a modifier chosen in the window. A press of either fires its trigger.
#include <QObject>
#include <array>
#include <optional>

#include "capture/capture_trigger.h"
#include "platform/services.h"

class Settings;

class HotKeyBindings : public QObject {
    Q_OBJECT
  public:
    enum class Slot { FixedRange, Region };

    // programPath: the program the desktop's key settings should run ("... --capture fixed").
    HotKeyBindings(HotKeys& hotKeys, Dialogs& dialogs, Settings& settings, QString programPath);
    ~HotKeyBindings() override;  // releases both chords

    // Binds both stored chords, as at start-up.
    void bindStored();
    // Stores a slot's new chord and binds it instead of the old one. Index 0 of the key list
    // (or none) binds nothing.
    void change(Slot slot, int keyIndex, int modifierIndex);
    void releaseAll();

  signals:
    void fired(CaptureTrigger trigger);
    // The desktop bound a chord to another key than the one stored; the settings hold it now.
    void chordsChanged();

  private:
    struct Chord {
        int key = 0;
        int modifier = 0;
        bool operator==(const Chord&) const = default;
    };
    Chord storedChord(Slot slot) const;
    static std::optional<Chord> listedChordOf(const HotKeys::Chords& given);
    HotKeys::Result bind(Slot slot);
    void release(Slot slot);
    void warnIfBothAlike();
    void takeDesktopsKey(int id, const HotKeys::Chords& given);
    void reportRefusal();
    // The chord of slot is held by another program: at start, after a change, or after a keyboard
    // layout change took it from us.
    void reportHeldElsewhere(Slot slot);

    HotKeys& hotKeys_;
    Dialogs& dialogs_;
    Settings& settings_;
    QString programPath_;
    // A slot whose chord was asked for, had or not, until it is released.
    std::array<bool, 2> asked_{};
    // Where the desktop binds the keys itself, how to bind them is told once per run.
    bool adviceShown_ = false;
};
