#!/usr/bin/env bash
# Captures on a headless sway with the program on Qt's Wayland platform: a sway key binding runs
# "kasumiro --capture fixed", which the running copy takes; "今すぐ撮影" never shows the window
# in the picture; the per-shot overlay takes two clicks, and Esc closes it without a picture; a 3-second capture shows the screen as
# it is after the wait; the timer saves on its own. Every picture is checked pixel-exact.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/wayland_lib.sh"
wl_have_sway || { echo "SKIP: sway is not installed"; exit 77; }

wl_setup 'bindsym F9 exec $app --capture fixed' 'bindsym F10 exec $app --capture region'

# wait_for_picture LABEL: the path of the one picture whose name holds LABEL, once it is there.
wait_for_picture() {
  local found=""
  for _ in $(seq 200); do
    found=$(find "$E2E_PICS" -name "*$1*" | head -n1)
    [ -n "$found" ] && break
    sleep 0.05
  done
  [ -n "$found" ] || e2e_fail "no picture named *$1*; folder: $(ls "$E2E_PICS"); windows: $(wl_windows_json | jq -c '[.[] | {name, fullscreen_mode}]')"
  echo "$found"
}

# wait_for_overlay: sway shows a full-screen window of the program (clicks count only then).
wait_for_overlay() {
  wl_poll 10 overlay_shown || e2e_fail "no full-screen overlay"
}
overlay_shown() {
  wl_windows_json | jq -e '[.[] | select(.fullscreen_mode == 1 and .visible and .rect.width == 1920)] | length > 0' >/dev/null
}
overlay_focused() {
  wl_windows_json | jq -e '[.[] | select(.fullscreen_mode == 1 and .visible and .focused)] | length > 0' >/dev/null
}
overlay_gone() {
  wl_windows_json | jq -e '[.[] | select(.fullscreen_mode == 1)] | length == 0' >/dev/null
}

# choose_on_overlay X1 Y1 X2 Y2 FROZEN: the two corners on the overlay. The first click counts
# once the overlay draws its band on the move that follows; a click that came before the overlay
# took the pointer is given again.
choose_on_overlay() {
  local attempt
  for attempt in 1 2 3; do
    wl_click "$1" "$2"
    # The first motion on a window the pointer just entered is not reported to it: move twice.
    wl_pointer move "$(($3 + 1))" "$(($4 + 1))"
    wl_pointer move "$3" "$4"
    wl_poll 3 band_shows "$1" "$2" "$3" "$5" && break
    [ "$attempt" = 3 ] && e2e_fail "the overlay draws no band after three first clicks"
  done
  wl_click "$3" "$4"
}
# band_shows X1 Y1 X2 FROZEN: the band's top edge is drawn (well away from the pointer, which sway
# draws into the screen too).
band_shows() {
  local left=$(($1 < $3 ? $1 : $3)) width=$(($1 < $3 ? $3 - $1 : $1 - $3))
  local part="$((width / 2))x3+$((left + width / 4))+$(($2 - 1))"
  /usr/bin/convert "$4" -crop "$part" +repage "PNG24:$E2E_TMP/unbanded.png"
  wl_grim "$E2E_TMP/band.png" "$part" && [ "$(wl_pixels_differ "$E2E_TMP/unbanded.png" "$E2E_TMP/band.png")" != 0 ]
}

# expect_cut PICTURE SCREEN WxH+X+Y: the picture holds exactly that part of the screen picture.
expect_cut() {
  /usr/bin/convert "$2" -crop "$3" +repage "PNG24:$E2E_TMP/expected.png"
  e2e_same_pixels "$1" "$E2E_TMP/expected.png"
}

e2e_settings "Folder=$E2E_PICS" X=10 Y=20 W=400 H=200
wl_start_input
wl_start_program 2>/dev/null
grep -q "screen grab: wlr-screencopy" "$E2E_TMP/program.log" || e2e_fail "the grab is not wlr-screencopy: $(cat "$E2E_TMP/program.log")"

e2e_log "a sway binding runs --capture fixed, and the running copy saves the range"
wl_key F9
picture=$(wait_for_picture '固定範囲(キー)')
expect_cut "$picture" "$WL_BACKGROUND" 400x200+10+20

e2e_log "今すぐ撮影 over the window's own place: the window is not in the picture"
e2e_settings "Folder=$E2E_PICS" X=$WL_WIN_X Y=$WL_WIN_Y W=$WL_WIN_W H=$WL_WIN_H
wl_close_expecting_clean_exit
wl_start_program
wl_click_control btn_ShotRect
picture=$(wait_for_picture '固定範囲(ボタン)')
expect_cut "$picture" "$WL_BACKGROUND" "${WL_WIN_W}x$WL_WIN_H+$WL_WIN_X+$WL_WIN_Y"
wl_poll 10 wl_find_window || e2e_fail "the window did not come back after the capture"

e2e_log "the per-shot key: the overlay shows the frozen desktop; two clicks choose the rectangle"
# A key leaves the window where it is: the desktop as it is now, window included, is what is frozen.
# The pointer waits outside the rectangle, where sway hides it after a tenth of a second.
wl_pointer move 1900 1060
sleep 0.3
wl_grim "$E2E_TMP/before.png"
wl_key F10
wait_for_overlay
wl_poll 10 wl_screen_shows "$E2E_TMP/before.png" "$E2E_TMP/overlay.png" || e2e_fail "the overlay does not show the desktop as it was"
# Bottom-right first: sway may draw the pointer into the screen, its shadow a little above and left
# of the point, so the last click stays at the top-left, outside the rectangle.
choose_on_overlay 700 500 300 200 "$E2E_TMP/before.png"
picture=$(wait_for_picture '毎回範囲指定(キー)')
expect_cut "$picture" "$E2E_TMP/before.png" 400x300+300+200

e2e_log "Esc on the overlay, with and without a first corner: closed, no picture, the window back"
pictures_before=$(find "$E2E_PICS" -name '*.png' | wc -l)
for corner in none first; do
  wl_key F10
  wait_for_overlay
  # Keys go where sway's focus is: the overlay has it before Esc is pressed.
  wl_poll 10 overlay_focused || e2e_fail "the overlay does not have the keyboard focus"
  if [ "$corner" = first ]; then
    wl_click 500 400
    wl_pointer move 601 501
    wl_pointer move 600 500
  fi
  wl_key Escape
  wl_poll 5 overlay_gone || e2e_fail "Esc left the overlay open ($corner corner): $(wl_windows_json | jq -c '[.[] | {name, focused, fullscreen_mode}]')"
  wl_poll 10 wl_find_window || e2e_fail "the window did not come back after Esc"
done
sleep 0.5
[ "$(find "$E2E_PICS" -name '*.png' | wc -l)" = "$pictures_before" ] || e2e_fail "Esc saved a picture: $(ls "$E2E_PICS")"

e2e_log "3秒後に撮影: the rectangle is cut from the screen as it is after the wait"
/usr/bin/convert -size "$WL_OUTPUT_SIZE" -seed 9 xc:gray +noise Random -alpha off -depth 8 \
  -define png:color-type=2 -define png:compression-level=0 "$E2E_TMP/later.png"
wl_find_window
wl_click_control btn_Capture3
wait_for_overlay
choose_on_overlay 260 220 100 100 "$WL_BACKGROUND"
swaymsg output HEADLESS-1 bg "$E2E_TMP/later.png" fill >/dev/null
picture=$(wait_for_picture '毎回範囲(ボタン)')
expect_cut "$picture" "$E2E_TMP/later.png" 160x120+100+100
swaymsg output HEADLESS-1 bg "$WL_BACKGROUND" fill >/dev/null

e2e_log "the timer saves the range every second"
wl_poll 10 wl_find_window || e2e_fail "the window did not come back after the capture"
wl_close_expecting_clean_exit
e2e_settings "Folder=$E2E_PICS" X=10 Y=20 W=30 H=40 TimerEnabled=1 blTimerSecMode=1 TimerNumber=0
wl_start_program
picture=$(wait_for_picture '固定範囲(タイマー)')
expect_cut "$picture" "$WL_BACKGROUND" 30x40+10+20
wl_close_expecting_clean_exit
echo "e2e_wayland_capture: 1 passed, 0 failed"
