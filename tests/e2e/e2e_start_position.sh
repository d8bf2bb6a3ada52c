#!/usr/bin/env bash
# Without a stored position the window starts centred on the work area by its outer size, title
# bar and borders included, as the window manager frames it.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1280x800
e2e_start_wm
e2e_start_program
sleep 1

# The client area's place on the screen (xdotool's geometry counts the frame in once more).
client_geometry() {
  xwininfo -id "$E2E_WID" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }'
}

e2e_log "centred by the outer size"
read -r X Y WIDTH HEIGHT < <(client_geometry)
# left, right, top, bottom: the frame the window manager put around the window.
read -r fl fr ft fb < <(xprop -id "$E2E_WID" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
[ "$ft" -gt 0 ] || e2e_fail "the window manager gave no title bar"
outer_w=$((WIDTH + fl + fr)) outer_h=$((HEIGHT + ft + fb))
want_left=$(((1280 - outer_w) / 2)) want_top=$(((800 - outer_h) / 2))
got_left=$((X - fl)) got_top=$((Y - ft))
e2e_log "outer ${outer_w}x${outer_h} at $got_left,$got_top (want $want_left,$want_top)"
[ "$got_left" -eq "$want_left" ] && [ "$got_top" -eq "$want_top" ] ||
  e2e_fail "the frame is at $got_left,$got_top, not $want_left,$want_top"

e2e_log "closing stores that position, and the next start keeps it"
e2e_close_expecting_clean_exit
grep -q "^Top2=$want_top"$'\r' "$E2E_SETTINGS" || e2e_fail "Top2 not stored: $(grep Top2 "$E2E_SETTINGS")"
grep -q "^Left2=$want_left"$'\r' "$E2E_SETTINGS" || e2e_fail "Left2 not stored: $(grep Left2 "$E2E_SETTINGS")"
e2e_start_program
sleep 1
read -r X Y WIDTH HEIGHT < <(client_geometry)
[ "$((X - fl))" -eq "$want_left" ] && [ "$((Y - ft))" -eq "$want_top" ] ||
  e2e_fail "the stored position moved to $((X - fl)),$((Y - ft))"
e2e_close_expecting_clean_exit
echo "e2e_start_position: 2 passed, 0 failed"
