#!/usr/bin/env bash
# "保存フォルダ設定" as a user works it on the real dialog: it opens on the home folder, a typed
# folder is chosen and stored; a folder whose name ends in a blank is refused with one box and
# nothing stored, as the settings file could not give it back.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1280x800
mkdir -p "$E2E_TMP/blank "
e2e_start_wm
cd "$E2E_TMP/tmp"  # a working folder that is not home
e2e_start_program
cd "$E2E_ROOT"

# choose_in_dialog PATH: types PATH into the open chooser and accepts it.
choose_in_dialog() {
  local dialog
  e2e_click_control btn_Folder
  dialog=$(e2e_window_named "フォルダの指定" 10) || e2e_fail "the folder chooser did not open"
  wmctrl -i -a "$dialog"
  sleep 0.5
  if [ -n "$1" ]; then
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
  fi
  xdotool key Return
  e2e_wait_for_no_window "$dialog" 5
  sleep 0.5
}

e2e_log "the chooser opens on the home folder with nothing chosen: Return takes that folder"
choose_in_dialog ""
grep -q "^Folder=$HOME"$'\r' "$E2E_SETTINGS" || e2e_fail "not the home folder: $(grep Folder "$E2E_SETTINGS")"

e2e_log "a typed folder is chosen and stored"
choose_in_dialog "$E2E_PICS"
grep -q "^Folder=$E2E_PICS"$'\r' "$E2E_SETTINGS" || e2e_fail "the folder was not stored: $(grep Folder "$E2E_SETTINGS")"
[ -z "$(e2e_message_boxes)" ] || e2e_fail "a box after a good folder"

e2e_log "a folder whose name ends in a blank is refused"
choose_in_dialog "$E2E_TMP/blank "
boxes=""
for _ in $(seq 50); do boxes=$(e2e_message_boxes); [ -n "$boxes" ] && break; sleep 0.1; done
[ "$(echo "$boxes" | grep -c .)" -eq 1 ] || e2e_fail "expected one box, found: $boxes"
grep -q "^Folder=$E2E_PICS"$'\r' "$E2E_SETTINGS" || e2e_fail "the stored folder changed: $(grep Folder "$E2E_SETTINGS")"
wmctrl -i -a "$boxes"
sleep 0.3
xdotool key Return
e2e_wait_for_no_window "$boxes" 5
e2e_close_expecting_clean_exit
echo "e2e_choose_folder: 3 passed, 0 failed"
