#!/usr/bin/env bash
# Captures that start inside another one: timer ticks and the fixed-range hot key while the
# range overlay is open, and while a message box is open (also a per-shot capture from inside
# the box). The program survives each, and every picture holds the right pixels under the label
# of its own trigger.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1280x800
e2e_start_wm
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800
# Fixed range in the top-left corner, clear of the window; a tick every 2 s (seconds mode, entry
# "2"); F9 the fixed-range key, F8 the per-shot key.
e2e_settings "Folder=$E2E_PICS" X=20 Y=20 W=200 H=150 TimerEnabled=1 TimerNumber=1 blTimerSecMode=1 \
  Key1Number=10 Key1AddNumber=0 Key2Number=9 Key2AddNumber=0
e2e_start_program
e2e_crop "$E2E_DESKTOP" 200x150+20+20 "$E2E_TMP/fixed.png"

count() { e2e_pictures | wc -l; }
alive() { kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "the program died: $*"; }
# Waits until the picture count exceeds $1 (for up to $2 s).
wait_for_more() {
  local have=$1 timeout=$2
  for _ in $(seq $((timeout * 20))); do
    [ "$(count)" -gt "$have" ] && return 0
    sleep 0.05
  done
  e2e_fail "no new picture within $timeout s (have $have)"
}

# Every picture: the fixed range's exact pixels, or the per-shot rectangle of the given size.
check_pictures() {
  local f size per_shot=0
  while IFS= read -r f; do
    size=$(identify -regard-warnings -format '%wx%h' "$f") || e2e_fail "$f does not decode"
    case $size in
      200x150)
        [[ $(basename "$f") =~ _固定範囲\((タイマー|キー)\)\.png$ ]] || e2e_fail "fixed range under another label: $f"
        e2e_same_pixels "$f" "$E2E_TMP/fixed.png" ;;
      "$1")
        [[ $(basename "$f") == *_毎回範囲指定\(キー\).png ]] || e2e_fail "per-shot picture under another label: $f"
        e2e_same_pixels "$f" "$2"
        per_shot=$((per_shot + 1)) ;;
      *) e2e_fail "$f has an unexpected size $size" ;;
    esac
  done < <(e2e_pictures)
  [ "$per_shot" -ge "$3" ] || e2e_fail "expected $3 per-shot picture(s), found $per_shot"
}

e2e_log "timer ticks and F9 while the per-shot overlay is open"
wait_for_more 0 5
sleep 0.3
before=$(count)
xdotool key F8
sleep 0.5
sleep 2.5
xdotool key F9
sleep 1.5
during=$(($(count) - before))
alive "while the overlay was open"
[ "$during" -ge 2 ] || e2e_fail "only $during picture(s) while the overlay was open"
xdotool mousemove 1000 650 click 1
sleep 0.2
xdotool mousemove 1200 770 click 1
e2e_crop "$E2E_DESKTOP" 200x120+1000+650 "$E2E_TMP/per-shot.png"
sleep 1
alive "after the overlay closed"
check_pictures 200x120 "$E2E_TMP/per-shot.png" 1
labels=$(e2e_pictures | xargs -n1 basename | sed 's/^[0-9_-]*_//' | sort | uniq -c | tr -s ' \n' ' ')
e2e_log "$during picture(s) while the overlay was open; labels: $labels"

e2e_log "timer ticks, F9 and a per-shot capture while a message box is open"
# Shift + right click on the timer label switches back to minutes; the new interval applies when
# the box is closed, so the 2 s ticks go on while it is open.
xdotool keydown shift
e2e_click_control lbl_Timer 3
xdotool keyup shift
box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Kasumiro$' | head -n1) || e2e_fail "no message box"
before=$(count)
sleep 2.5
xdotool key F9
sleep 1
xdotool key F8
sleep 1
xdotool mousemove 1000 650 click 1
sleep 0.2
xdotool mousemove 1200 770 click 1
sleep 1
alive "while the message box was open"
during=$(($(count) - before))
[ "$during" -ge 3 ] || e2e_fail "only $during picture(s) while the message box was open"
xwininfo -id "$box" | grep -q IsViewable || e2e_fail "the message box went away by itself"
xdotool windowactivate --sync "$box" key Return
sleep 0.5
grep -q $'^blTimerSecMode=0\r$' "$E2E_SETTINGS" || e2e_fail "minutes not stored"
alive "after the box closed"
check_pictures 200x120 "$E2E_TMP/per-shot.png" 2
e2e_log "$during picture(s) while the box was open"

e2e_log "the minute interval holds once the box is closed"
after=$(count)
sleep 3
[ "$(count)" -eq "$after" ] || e2e_fail "the timer still ticks every 2 s"
e2e_stop_program
echo "e2e_nested_captures: 1 passed, 0 failed"
