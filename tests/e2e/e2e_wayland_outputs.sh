#!/usr/bin/env bash
# Two outputs on a headless sway: a fixed range across both is saved and copied to the clipboard
# from the background; the per-shot overlay covers each output and takes one corner on each;
# with the left output at scale 2 the range is in the saved picture's pixels.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/wayland_lib.sh"
wl_have_sway || { echo "SKIP: sway is not installed"; exit 77; }

wl_setup 'bindsym F9 exec $app --capture fixed' 'bindsym F10 exec $app --capture region'

wait_for_pictures() {
  wl_poll 10 bash -c "[ \$(find '$E2E_PICS' -name '*.png' | wc -l) -ge $1 ]" ||
    e2e_fail "expected $1 picture(s): $(ls "$E2E_PICS")"
}
newest_picture() { find "$E2E_PICS" -name '*.png' -printf '%T@ %p\n' | sort -n | tail -n1 | cut -d' ' -f2-; }
expect_cut() {
  /usr/bin/convert "$2" -crop "$3" +repage "PNG24:$E2E_TMP/expected.png"
  e2e_same_pixels "$1" "$E2E_TMP/expected.png"
}

e2e_log "a second output, 1280x720, right of the first"
/usr/bin/convert -size 1280x720 -seed 11 xc:gray +noise Random -alpha off -depth 8 \
  -define png:color-type=2 -define png:compression-level=0 "$E2E_TMP/second.png"
swaymsg create_output >/dev/null
swaymsg output HEADLESS-2 mode 1280x720 position 1920 0 bg "$E2E_TMP/second.png" fill >/dev/null
/usr/bin/convert -size 3200x1080 xc:black "$WL_BACKGROUND" -geometry +0+0 -composite \
  "$E2E_TMP/second.png" -geometry +1920+0 -composite -depth 8 "PNG24:$E2E_TMP/desktop.png"
wl_wait_screen "$E2E_TMP/desktop.png" "" 20

e2e_settings "Folder=$E2E_PICS" X=1800 Y=100 W=300 H=200 ToClipboard1Enabled=1
wl_start_input
wl_pointer move 3100 700
wl_start_program

e2e_log "the fixed range across both outputs, and on the clipboard from the background"
wl_key F9
wait_for_pictures 1
expect_cut "$(newest_picture)" "$E2E_TMP/desktop.png" 300x200+1800+100
wl_expect_clipboard_png "$E2E_TMP/expected.png"

e2e_log "the overlay covers both outputs; one corner on each"
# The desktop as the overlay freezes it, main window included (the pointer is parked off the range).
wl_grim "$E2E_TMP/before.png"
wl_key F10
wl_poll 10 bash -c "[ \$(swaymsg -t get_tree | jq '[recurse(.nodes[]?, .floating_nodes[]?) | select(.pid != null and .fullscreen_mode == 1 and .visible)] | length') -ge 2 ]" ||
  e2e_fail "no overlay on each output: $(wl_windows_json | jq -c '[.[] | {name, rect, fullscreen_mode}]')"
for attempt in 1 2 3; do
  wl_click 1700 300
  # The first motion on a window the pointer just entered is not reported to it: move twice.
  wl_pointer move 2299 499
  wl_pointer move 2300 500
  # The band's right edge runs down the second output.
  wl_poll 3 bash -c "grim -l 0 -g '2299,350 3x100' '$E2E_TMP/edge.png' && /usr/bin/convert '$E2E_TMP/before.png' -crop 3x100+2299+350 +repage PNG24:'$E2E_TMP/noedge.png' && [ \"\$(compare -metric AE '$E2E_TMP/edge.png' '$E2E_TMP/noedge.png' null: 2>&1)\" != 0 ]" && break
  [ "$attempt" = 3 ] && e2e_fail "the overlay draws no band"
done
wl_click 2300 500
wait_for_pictures 2
expect_cut "$(find "$E2E_PICS" -name '*毎回範囲指定(キー)*')" "$E2E_TMP/before.png" 600x200+1700+300

e2e_log "Esc with the keyboard on the second output's part of the overlay: all parts close, no picture"
wl_pointer move 3100 700
wl_key F10
wl_poll 10 bash -c "[ \$(swaymsg -t get_tree | jq '[recurse(.nodes[]?, .floating_nodes[]?) | select(.pid != null and .fullscreen_mode == 1 and .visible and .rect.x >= 1920 and .focused)] | length') = 1 ]" ||
  e2e_fail "the overlay's part on the second output does not have the focus: $(wl_windows_json | jq -c '[.[] | {name, rect, focused, fullscreen_mode}]')"
wl_key Escape
wl_poll 5 bash -c "[ \$(swaymsg -t get_tree | jq '[recurse(.nodes[]?, .floating_nodes[]?) | select(.pid != null and .fullscreen_mode == 1)] | length') = 0 ]" ||
  e2e_fail "Esc left the overlay open: $(wl_windows_json | jq -c '[.[] | {name, rect, focused, fullscreen_mode}]')"
wl_poll 10 wl_find_window || e2e_fail "the window did not come back after Esc"
sleep 0.5
[ "$(find "$E2E_PICS" -name '*.png' | wc -l)" = 2 ] || e2e_fail "Esc saved a picture: $(ls "$E2E_PICS")"

e2e_log "the left output at scale 2: the range is in the picture's pixels"
swaymsg output HEADLESS-1 scale 2 >/dev/null
swaymsg output HEADLESS-2 position 960 0 >/dev/null
e2e_settings "Folder=$E2E_PICS" X=100 Y=900 W=200 H=100
wl_poll 10 wl_find_window || e2e_fail "the main window is gone"
wl_close_expecting_clean_exit
wl_pointer move 2200 700
wl_start_program
wl_key F9
wait_for_pictures 3
expect_cut "$(newest_picture)" "$WL_BACKGROUND" 200x100+100+900
wl_close_expecting_clean_exit
echo "e2e_wayland_outputs: 1 passed, 0 failed"
