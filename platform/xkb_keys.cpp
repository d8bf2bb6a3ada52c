#include "platform/xkb_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <array>

namespace {

// The keys Qt names that are neither printable nor function keys, under their xkb names.
struct NamedKey {
    Qt::Key key;
    const char* xkbName;
};

constexpr auto kNamedKeys = std::to_array<NamedKey>({
    {Qt::Key_Escape, "Escape"},
    {Qt::Key_Tab, "Tab"},
    {Qt::Key_Backtab, "ISO_Left_Tab"},
    {Qt::Key_Backspace, "BackSpace"},
    {Qt::Key_Return, "Return"},
    {Qt::Key_Enter, "KP_Enter"},
    {Qt::Key_Insert, "Insert"},
    {Qt::Key_Delete, "Delete"},
    {Qt::Key_Pause, "Pause"},
    {Qt::Key_Print, "Print"},
    {Qt::Key_SysReq, "Sys_Req"},
    {Qt::Key_Home, "Home"},
    {Qt::Key_End, "End"},
    {Qt::Key_Left, "Left"},
    {Qt::Key_Up, "Up"},
    {Qt::Key_Right, "Right"},
    {Qt::Key_Down, "Down"},
    {Qt::Key_PageUp, "Page_Up"},
    {Qt::Key_PageDown, "Page_Down"},
    {Qt::Key_CapsLock, "Caps_Lock"},
    {Qt::Key_NumLock, "Num_Lock"},
    {Qt::Key_ScrollLock, "Scroll_Lock"},
    {Qt::Key_Menu, "Menu"},
    {Qt::Key_Help, "Help"},
    // Japanese keyboards.
    {Qt::Key_Kanji, "Kanji"},
    {Qt::Key_Muhenkan, "Muhenkan"},
    {Qt::Key_Henkan, "Henkan_Mode"},
    {Qt::Key_Romaji, "Romaji"},
    {Qt::Key_Hiragana, "Hiragana"},
    {Qt::Key_Katakana, "Katakana"},
    {Qt::Key_Hiragana_Katakana, "Hiragana_Katakana"},
    {Qt::Key_Zenkaku, "Zenkaku"},
    {Qt::Key_Hankaku, "Hankaku"},
    {Qt::Key_Zenkaku_Hankaku, "Zenkaku_Hankaku"},
    {Qt::Key_Touroku, "Touroku"},
    {Qt::Key_Massyo, "Massyo"},
    {Qt::Key_Kana_Lock, "Kana_Lock"},
    {Qt::Key_Kana_Shift, "Kana_Shift"},
    {Qt::Key_Eisu_Shift, "Eisu_Shift"},
    {Qt::Key_Eisu_toggle, "Eisu_toggle"},
});

const char* tableNameOf(Qt::Key key) {
    for (const NamedKey& named : kNamedKeys)
        if (named.key == key) return named.xkbName;
    return nullptr;
}

// Printable ASCII: Qt's code is the character, letters in upper case; the key sends its unshifted
// keysym, letters in lower case.
uint32_t asciiKeysym(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return XKB_KEY_a + uint32_t(key - Qt::Key_A);
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) return uint32_t(key);
    return 0;
}

}  // namespace

uint32_t keysymOfQtKey(Qt::Key key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return XKB_KEY_F1 + uint32_t(key - Qt::Key_F1);
    if (const char* name = tableNameOf(key)) return xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    return asciiKeysym(key);
}

QString xkbNameOfQtKey(Qt::Key key) {
    // The table's name, not xkb's first one for the keysym: Page_Up rather than Prior.
    if (const char* name = tableNameOf(key)) return QLatin1String(name);
    const uint32_t keysym = keysymOfQtKey(key);
    if (keysym == 0) return {};
    std::array<char, 64> name{};
    if (xkb_keysym_get_name(keysym, name.data(), name.size()) <= 0) return {};
    return QString::fromLatin1(name.data());
}
