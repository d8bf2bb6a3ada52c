#!/usr/bin/env bash
# A second start raises the first window and exits 0 without touching the settings;
# closing writes the position; a copy killed while it holds the lock, and the socket it leaves,
# do not block a start.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1280x800
e2e_start_wm
e2e_settings "Top2=100" "Left2=150" "Mine=kept"
before=$(md5sum <"$E2E_SETTINGS")
e2e_start_program
first=$E2E_PID

e2e_log "a second start while the first is minimised"
xdotool windowminimize --sync "$E2E_WID"
timeout 15 "$E2E_APP" || e2e_fail "second start did not exit 0"
kill -0 "$first" || e2e_fail "the first copy died"
[ "$before" = "$(md5sum <"$E2E_SETTINGS")" ] || e2e_fail "the second start touched the settings"
for _ in $(seq 40); do
  xwininfo -id "$E2E_WID" | grep -q 'IsViewable' && break
  sleep 0.05
done
xwininfo -id "$E2E_WID" | grep -q 'IsViewable' || e2e_fail "the first window was not restored"
[ "$(xdotool getactivewindow)" = "$E2E_WID" ] || e2e_fail "the first window is not in front"

e2e_log "closing saves the position"
wmctrl -i -c "$E2E_WID"
for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.05; done
kill -0 "$first" 2>/dev/null && e2e_fail "the window did not close"
E2E_PID=
grep -q $'^Top2=100\r$' "$E2E_SETTINGS" || { cat "$E2E_SETTINGS"; e2e_fail "Top2 not saved"; }
grep -q $'^Left2=150\r$' "$E2E_SETTINGS" || e2e_fail "Left2 not saved"
grep -q $'^Mine=kept\r$' "$E2E_SETTINGS" || e2e_fail "an unknown key was lost"

e2e_log "a copy killed with -9 while it holds the lock leaves nothing that blocks the next start"
e2e_start_program
lock="$XDG_RUNTIME_DIR/Kasumiro-$DISPLAY.lock"
[ -S "$XDG_RUNTIME_DIR/Kasumiro-$DISPLAY.socket" ] || e2e_fail "no socket named after the display: $(ls "$XDG_RUNTIME_DIR")"
flock -n "$lock" true && e2e_fail "the running copy does not hold $lock"
kill -9 "$E2E_PID"; wait "$E2E_PID" 2>/dev/null || true
[ -S "$XDG_RUNTIME_DIR/Kasumiro-$DISPLAY.socket" ] || e2e_fail "the killed copy left no socket behind to take over"
e2e_start_program
kill -0 "$E2E_PID" || e2e_fail "restart after kill -9 failed"
flock -n "$lock" true && e2e_fail "the new copy does not hold $lock"
timeout 15 "$E2E_APP" || e2e_fail "a start after the takeover did not hand over to the new copy"
e2e_stop_program

e2e_log "no runtime folder and a temporary folder anyone may change: the program says so and runs alone"
mkdir "$E2E_TMP/open"
chmod 0777 "$E2E_TMP/open"
(
  unset XDG_RUNTIME_DIR
  export TMPDIR=$E2E_TMP/open
  exec "$E2E_APP"
) >"$E2E_TMP/program.log" 2>&1 &
E2E_PID=$!
timeout 20 xdotool search --sync --onlyvisible --pid "$E2E_PID" --name '^Kasumiro' >/dev/null ||
  { cat "$E2E_TMP/program.log" >&2; e2e_fail "the main window did not appear"; }
grep -q "other users may replace folders in $E2E_TMP/open); running without single instance" "$E2E_TMP/program.log" ||
  e2e_fail "stderr does not say why: $(cat "$E2E_TMP/program.log")"
# (Qt makes a runtime folder of its own there, which it checks itself.)
found=$(find "$E2E_TMP/open" \( -name 'Kasumiro*' -o -name 'kasumiro-*' \) -print)
[ -z "$found" ] || e2e_fail "a lock, socket or folder of ours in the open folder: $found"
e2e_stop_program
echo "e2e_single_instance: 1 passed, 0 failed"
