#!/usr/bin/env bash
# Global hot keys while another window has the focus, the range overlay, the per-shot capture
# and a delayed capture whose screen changes during the wait.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1280x800
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800
# Pair 1: none + F9 (fixed range); pair 2: none + F8 (per shot).
# The window stays up during a fixed-range capture: the range lies beside it.
e2e_settings "Folder=$E2E_PICS" X=1000 Y=40 W=250 H=300 Key1Number=10 Key1AddNumber=0 Key2Number=9 Key2AddNumber=0
e2e_start_program
xmessage -geometry 300x80+900+700 "another program" &
other=$!
other_wid=$(timeout 10 xdotool search --sync --onlyvisible --class Xmessage | head -n1)
xdotool windowfocus "$other_wid"
e2e_crop "$E2E_DESKTOP" 250x300+1000+40 "$E2E_TMP/fixed.png"

newest() { e2e_pictures | tail -n1; }
no_new_picture() {
  sleep 1
  [ "$(e2e_pictures | wc -l)" -eq "$1" ] || e2e_fail "$2: a picture was saved: $(newest)"
}

e2e_log "F9 saves the fixed range while another window has the focus"
xdotool key F9
e2e_wait_for_pictures 1
[[ $(basename "$(newest)") =~ ^[0-9-]{10}_[0-9-]{8}_[0-9]{3}_固定範囲\(キー\)\.png$ ]] || e2e_fail "name $(newest)"
e2e_same_pixels "$(newest)" "$E2E_TMP/fixed.png"

e2e_log "the same with NumLock on"
sleep 0.01
xdotool key Num_Lock
xdotool key F9
e2e_wait_for_pictures 2
e2e_same_pixels "$(newest)" "$E2E_TMP/fixed.png"
xdotool key Num_Lock

e2e_log "after choosing Ctl, F9 alone saves nothing and ctrl+F9 does"
e2e_click_control cb_KeyAdd1
sleep 0.5
xdotool key Down Down Return
sleep 0.5
grep -q $'Key1AddNumber=2\r' "$E2E_SETTINGS" || e2e_fail "modifier choice not stored"
xdotool windowfocus "$other_wid"
xdotool key F9
no_new_picture 2 "F9 without Ctl"
xdotool key ctrl+F9
e2e_wait_for_pictures 3

e2e_log "the range overlay stores the two clicked corners"
e2e_click_control btn_SetRect
sleep 1
xdotool mousemove 100 50 click 1
sleep 0.2
xdotool mousemove 300 200 click 1
sleep 0.8
for kv in X=100 Y=50 W=200 H=150; do
  grep -q "^$kv"$'\r' "$E2E_SETTINGS" || e2e_fail "range not stored: want $kv, file has $(grep -E '^[XYWH]=' "$E2E_SETTINGS" | tr -d '\r' | tr '\n' ' ')"
done
e2e_crop "$E2E_DESKTOP" 200x150+100+50 "$E2E_TMP/new-range.png"
xdotool windowfocus "$other_wid"
xdotool key ctrl+F9
e2e_wait_for_pictures 4
e2e_same_pixels "$(newest)" "$E2E_TMP/new-range.png"

e2e_log "the per-shot key cuts the clicked rectangle of the frozen screen, our window included"
import -window root "PNG24:$E2E_TMP/screen.png"
xdotool key F8
sleep 1
xdotool mousemove 700 550 click 1
sleep 0.2
xdotool mousemove 500 400 click 1
e2e_wait_for_pictures 5
[[ $(basename "$(newest)") == *_毎回範囲指定\(キー\).png ]] || e2e_fail "name $(newest)"
e2e_crop "$E2E_TMP/screen.png" 200x150+500+400 "$E2E_TMP/per-shot.png"
e2e_same_pixels "$(newest)" "$E2E_TMP/per-shot.png"

e2e_log "Esc on the overlay saves nothing"
sleep 0.5
xdotool key F8
sleep 1
xdotool mousemove 500 500 click 1
xdotool key Escape
no_new_picture 5 "Esc"

e2e_log "a delayed capture cuts the screen as it is after the wait"
sleep 0.5
e2e_click_control btn_Capture3
sleep 1
xdotool mousemove 850 100 click 1
sleep 0.2
xdotool mousemove 1150 300 click 1
convert -size 1280x800 gradient:navy-orange "PNG24:$E2E_TMP/changed.png"
display -window root "$E2E_TMP/changed.png" 2>/dev/null || true
e2e_wait_for_pictures 6 8
[[ $(basename "$(newest)") == *_毎回範囲\(ボタン\).png ]] || e2e_fail "name $(newest)"
e2e_crop "$E2E_TMP/changed.png" 300x200+850+100 "$E2E_TMP/delayed.png"
e2e_same_pixels "$(newest)" "$E2E_TMP/delayed.png"

kill "$other" 2>/dev/null || true
e2e_stop_program
echo "e2e_capture_triggers: 1 passed, 0 failed"
