#!/usr/bin/env bash
# Buttons that take the window off the screen bring it back when their step fails: the range
# overlay with a settings file that cannot be written, "今すぐ撮影" without a save folder. Each
# failure shows one box; closing it leaves the program running with its window on the screen.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1280x800
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800
e2e_settings "Folder=$E2E_PICS" X=10 Y=20 W=30 H=40
e2e_start_wm
e2e_start_program

# expect_one_box_then_close WHAT: one box comes, the program's window is on the screen meanwhile,
# and after the box is closed (as a user would, with its OK button) the program still runs.
expect_one_box_then_close() {
  local boxes=""
  for _ in $(seq 100); do
    boxes=$(e2e_message_boxes)
    [ -n "$boxes" ] && break
    sleep 0.1
  done
  [ -n "$boxes" ] || e2e_fail "$1: no box"
  sleep 0.5
  boxes=$(e2e_message_boxes)
  [ "$(echo "$boxes" | wc -l)" -eq 1 ] || e2e_fail "$1: $(echo "$boxes" | wc -l) boxes"
  e2e_find_main_window
  wmctrl -i -a "$boxes"
  sleep 0.3
  xdotool key Return
  e2e_wait_for_no_window "$boxes" 5
  sleep 1
  kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "$1: the program ended when its box was closed"
  [ -z "$(e2e_message_boxes)" ] || e2e_fail "$1: another box came"
  e2e_find_main_window
}

e2e_log "the range overlay with a settings file that cannot be written"
# A folder stands where the file was: every write is refused, and nothing replaces it.
rm "$E2E_SETTINGS"
mkdir "$E2E_SETTINGS"
e2e_click_control btn_SetRect
sleep 1
xdotool mousemove 100 50 click 1
sleep 0.2
xdotool mousemove 300 200 click 1
expect_one_box_then_close "the range overlay"
[ -d "$E2E_SETTINGS" ] || e2e_fail "the folder in the settings file's place was touched"

e2e_log "今すぐ撮影 without a save folder"
rmdir "$E2E_PICS"
e2e_click_control btn_ShotRect
expect_one_box_then_close "今すぐ撮影"

e2e_log "the overlay once more, then the program ends when its window is closed"
e2e_click_control btn_SetRect
sleep 1
xdotool key Escape
sleep 1
e2e_find_main_window
[ -z "$(e2e_message_boxes)" ] || e2e_fail "a box after the overlay was cancelled"
rmdir "$E2E_SETTINGS"
e2e_close_expecting_clean_exit
echo "e2e_window_comes_back: 3 passed, 0 failed"
