// The two system-wide hot keys: chosen in the four lists, registered at start-up and on every
// change of a pair, released when the window goes.
#include <QComboBox>

#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "app/unit1.h"
#include "capture/capture_labels.h"
#include "capture/hotkey_table.h"

// One pair's lists, ini keys and state. The pointers lead to the form's own fields, so writing
// through keyCopy or id changes the form even though the struct is a temporary.
struct TForm1::HotKeySlot {
    QComboBox* keyList;
    QComboBox* modifierList;
    int* keyCopy;
    int* modifierCopy;
    int* id;
    QString atomName;
    QString keyKey;
    QString modifierKey;
};

// Any pair other than 1 gives the second slot.
TForm1::HotKeySlot TForm1::slot(int pair) {
    if (pair == 1)
        return {cb_Key1,         cb_KeyAdd1,        &int_cb_Key1,
                &int_cb_KeyAdd1, &RegistHotKeyID1,  QStringLiteral("Kasumiro1"),
                key::Key1Number, key::Key1AddNumber};
    return {cb_Key2,         cb_KeyAdd2,        &int_cb_Key2,
            &int_cb_KeyAdd2, &RegistHotKeyID2,  QStringLiteral("Kasumiro2"),
            key::Key2Number, key::Key2AddNumber};
}

void TForm1::SetHotKey1() { setHotKey(1); }
void TForm1::SetHotKey2() { setHotKey(2); }
void TForm1::cb_KeyAdd1Change() { hotKeyPairChanged(1); }
void TForm1::cb_KeyAdd2Change() { hotKeyPairChanged(2); }

void TForm1::setHotKey(int pair) {
    const HotKeySlot s = slot(pair);
    // Index 0, or -1 for a list with no selection, registers nothing and skips the comparison of
    // the pairs too.
    if (*s.keyCopy <= 0) return;
    const int virtualKey = virtualKeyOfIndex(*s.keyCopy);
    const unsigned modifiers = modifierFlagsOfIndex(*s.modifierCopy);
    *s.id = atoms_.add(s.atomName);
    // The id stays stored even when the chord could not be had, as it always has.
    if (services_.hotKeys->registerHotKey(*s.id, modifiers, virtualKey) == HotKeys::Result::InUse &&
        !(int_cb_KeyAdd1 == int_cb_KeyAdd2 && int_cb_Key1 == int_cb_Key2)) {
        services_.dialogs->showMessage(
            QStringLiteral("スクショキー「%1」は他のアプリが使用中のため登録できませんでした。\n\r\n\r"
                           "別のキーにすることをオススメします。")
                .arg(chordText(*s.modifierCopy, *s.keyCopy)));
    }
    CheckKeySettings();
}

// Compares the copied indexes, not the lists, so the copies must be up to date. Key and modifier
// must both match: (5, 1) and (5, 2) count as different.
void TForm1::CheckKeySettings() {
    if (int_cb_KeyAdd1 == int_cb_KeyAdd2 && int_cb_Key1 == int_cb_Key2)
        services_.dialogs->showMessage(
            QStringLiteral("固定範囲用と毎回範囲用のキーが同じです。\n\r\n\r特に理由が無ければ異なるキーにす"
                           "ることをオススメします。"));
}

void TForm1::hotKeyPairChanged(int pair) {
    const HotKeySlot s = slot(pair);
    writeSettings([&](IniFile& ini) {
        ini.writeInteger(key::kSection, s.keyKey, s.keyList->currentIndex());
        ini.writeInteger(key::kSection, s.modifierKey, s.modifierList->currentIndex());
    });
    // The old id is given back before setHotKey overwrites it; afterwards the old chord could no
    // longer be unregistered.
    if (*s.id != 0) {
        atoms_.remove(quint16(*s.id));
        services_.hotKeys->unregisterHotKey(*s.id);
        *s.id = 0;
    }
    // Both pairs are copied, not just the changed one, because the check for equal chords looks at
    // all four values.
    int_cb_KeyAdd1 = cb_KeyAdd1->currentIndex();
    int_cb_Key1 = cb_Key1->currentIndex();
    int_cb_KeyAdd2 = cb_KeyAdd2->currentIndex();
    int_cb_Key2 = cb_Key2->currentIndex();
    setHotKey(pair);
}

void TForm1::WMHotKey(int id) {
    // 0 marks a slot with no hot key. Without this test an id of 0 would match such a slot and
    // start a capture.
    if (id == 0) return;
    if (id == RegistHotKeyID1) {
        // The label is set before the capture starts, since it becomes part of the picture's file
        // name.
        tTxtScshoType = label::kFixedKey;
        CapSave();
    } else if (id == RegistHotKeyID2) {
        tTxtScshoType = label::kPerShotKey;
        CropCapSave();
    }
}

// Each id is zeroed once released, so a second call finds nothing to do.
void TForm1::releaseHotKeys() {
    for (int* id : {&RegistHotKeyID1, &RegistHotKeyID2}) {
        if (*id == 0) continue;
        atoms_.remove(quint16(*id));
        services_.hotKeys->unregisterHotKey(*id);
        *id = 0;
    }
}
