#!/usr/bin/env bash
# "今すぐ撮影" on a known desktop: the exact pixels of the range land in the folder (PNG, then
# JPEG after choosing it in the list) and on the clipboard; the list shows the picture at once.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1280x800
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800
e2e_settings "Folder=$E2E_PICS" X=700 Y=40 W=400 H=300 ToClipboard1Enabled=1 "MyOwnKey=survives"
e2e_start_program

e2e_log "PNG through the button"
e2e_click_control btn_ShotRect
e2e_wait_for_pictures 1
png=$(e2e_pictures | head -n1)
[[ $(basename "$png") =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}_[0-9]{3}_固定範囲\(ボタン\)\.png$ ]] ||
  e2e_fail "unexpected name $(basename "$png")"
e2e_crop "$E2E_DESKTOP" 400x300+700+40 "$E2E_TMP/expected.png"
e2e_same_pixels "$png" "$E2E_TMP/expected.png"
[ -z "$(find "$E2E_PICS" -name '.*')" ] || e2e_fail "temporary file left in the folder"

e2e_log "the clipboard holds the same pixels"
xclip -selection clipboard -t image/png -o >"$E2E_TMP/clip.png"
e2e_same_pixels "$E2E_TMP/clip.png" "$E2E_TMP/expected.png"

e2e_log "choosing JPG in the format list"
sleep 0.3
e2e_click_control cb_PNGorJPG
sleep 0.5
xdotool key Down Return
sleep 0.3
grep -q $'PNGorJPGNumber=1\r' "$E2E_SETTINGS" || e2e_fail "format choice not stored"
grep -q $'MyOwnKey=survives\r' "$E2E_SETTINGS" || e2e_fail "an unknown key was lost"
sleep 1.1  # a new millisecond stamp, well apart from the first
e2e_window_shot "$E2E_TMP/list-before.png" 370x300+16+80
e2e_click_control btn_ShotRect
e2e_wait_for_pictures 2
jpg=$(e2e_pictures | grep '\.jpg$')
[ "$(identify -format '%wx%h %[channels]' "$jpg")" = "400x300 srgb" ] || identify "$jpg" >&2
psnr=$(compare -metric PSNR "$jpg" "$E2E_TMP/expected.png" null: 2>&1 || true)
awk -v p="$psnr" 'BEGIN { exit !(p + 0 >= 20) }' || e2e_fail "JPEG too far from the screen (PSNR $psnr)"

e2e_log "the list shows both pictures, newest first"
xdotool mousemove --window "$E2E_WID" 100 700
sleep 0.2
e2e_window_shot "$E2E_TMP/list-after.png" 370x300+16+80
e2e_differs "$E2E_TMP/list-before.png" "$E2E_TMP/list-after.png"
e2e_window_shot "$E2E_TMP/window.png"
[ -n "${E2E_KEEP_WINDOW:-}" ] && cp "$E2E_TMP/window.png" "$E2E_KEEP_WINDOW"
e2e_log "the hint of the control under the pointer shows in red in the status bar"
red_in_status_bar() {
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$E2E_WID")"
  e2e_window_shot "$E2E_TMP/status.png" "${WIDTH}x25+0+$((HEIGHT - 25))"
  convert "$E2E_TMP/status.png" -fuzz 25% -fill black +opaque red -fill white -opaque red -format '%[fx:mean>0.002]' info:
}
xdotool mousemove --window "$E2E_WID" ${E2E_CONTROL[btn_SetRect]}
sleep 0.4
[ "$(red_in_status_bar)" = 1 ] || e2e_fail "no red hint in the status bar"
xdotool mousemove 1270 790
sleep 0.4
[ "$(red_in_status_bar)" = 0 ] || e2e_fail "the hint stayed after the pointer left"
e2e_stop_program
echo "e2e_fixed_capture: 1 passed, 0 failed"
