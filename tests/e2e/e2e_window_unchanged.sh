#!/usr/bin/env bash
# The same clicks give the same window, the same picture and the same settings file as the
# references in tests/e2e/reference/ (made by the program as it was before its parts were
# rearranged). The picture is compared by its pixels: the PNG encoder has changed since, and
# test_image_encoders checks its files. E2E_WRITE_REFERENCE=1 writes the references instead.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"
REF=$E2E_ROOT/tests/e2e/reference

e2e_setup 1280x800
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800
# The folder's path shows in the window: one fixed path for every run.
FIXED_PICS=/tmp/kasumiro-window-unchanged
rm -rf "$FIXED_PICS"
ln -s "$E2E_PICS" "$FIXED_PICS"
trap 'rm -f "$FIXED_PICS"; e2e_teardown' EXIT
# The window where the references show it (the shot holds a strip of the desktop under it).
e2e_settings "Folder=$FIXED_PICS" X=101 Y=53 W=64 H=48 Key1Number=10 "MyOwnKey=survives" Top2=131 Left2=305
# Pictures under fixed names, so the list looks the same in every run.
for name in 2024-01-02_03-04-05_006_固定範囲\(キー\) 2024-01-02_03-04-06_007_毎回範囲\(ボタン\); do
  e2e_crop "$E2E_DESKTOP" 32x24+0+0 "$E2E_PICS/$name.png"
done
e2e_start_wm
e2e_start_program

e2e_log "ticking boxes and choosing entries as a user would"
e2e_click_control cb_Key1_ToClipboard
sleep 0.2
e2e_click_control chk_Timer
sleep 0.2
e2e_click_control cb_AutoExec
sleep 0.2
# The second picture of the list, then the pointer over "今すぐ撮影" so its hint shows.
xdotool mousemove --window "$E2E_WID" 100 84 click 1
sleep 0.2
xdotool mousemove --window "$E2E_WID" 564 142
sleep 0.5

e2e_log "the window looks as it did"
e2e_window_shot "$E2E_TMP/window.png"
if [ -n "${E2E_WRITE_REFERENCE:-}" ]; then
  cp "$E2E_TMP/window.png" "$REF/window.png"
else
  e2e_same_pixels "$E2E_TMP/window.png" "$REF/window.png"
fi

e2e_log "the picture of the fixed range has the same pixels"
e2e_click_control btn_ShotRect
e2e_wait_for_pictures 3
e2e_find_main_window
picture=$(find "$E2E_PICS" -name '*固定範囲(ボタン).png')
[ -n "$picture" ] || e2e_fail "no picture of the button"
if [ -n "${E2E_WRITE_REFERENCE:-}" ]; then
  cp "$picture" "$REF/picture.png"
else
  e2e_same_pixels "$picture" "$REF/picture.png"
fi

e2e_log "the settings file has the same text after closing"
e2e_close_expecting_clean_exit
cp "$E2E_SETTINGS" "$E2E_TMP/settings.ini"
if [ -n "${E2E_WRITE_REFERENCE:-}" ]; then
  cp "$E2E_TMP/settings.ini" "$REF/settings.ini"
else
  cmp -s "$E2E_TMP/settings.ini" "$REF/settings.ini" ||
    e2e_fail "the settings file differs: $(diff <(od -c "$REF/settings.ini") <(od -c "$E2E_TMP/settings.ini") | head -n 8)"
fi
echo "e2e_window_unchanged: 1 passed, 0 failed"
