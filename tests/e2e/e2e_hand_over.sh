#!/usr/bin/env bash
# The client, `kasumiro`: with no copy running it becomes the program's window, which takes the
# capture asked for; with a copy running it hands the capture (or, with no capture, a raise) over,
# loading neither Qt nor the window's libraries; --help and --version need no window either.
# Without the window beside it, it says so in one line.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1024x768
e2e_settings "Folder=$E2E_PICS" X=0 Y=0 W=64 H=48

# expect_no_gui_libraries LOG WHAT: the loader's log (LD_DEBUG=files) names no library of the window.
expect_no_gui_libraries() {
  grep -q 'file=libc\.so' "$1" || e2e_fail "$2: the loader listed no libraries: $(head "$1")"
  local gui
  gui=$(grep -oE 'file=[^ ]*(Qt6|pulse|canberra|mpg123|xcb|wayland)[^ ]*' "$1" | sort -u || true)
  [ -z "$gui" ] || e2e_fail "$2 loaded Qt or the window's libraries: $gui"
}

e2e_log "--help and --version are answered by the client alone"
LD_DEBUG=files "$E2E_APP" --help >"$E2E_TMP/help.out" 2>"$E2E_TMP/help.log" || e2e_fail "--help exited $?"
expect_no_gui_libraries "$E2E_TMP/help.log" "--help"
grep -qxF "Settings file: $E2E_SETTINGS" "$E2E_TMP/help.out" || e2e_fail "--help names $(grep '^Settings' "$E2E_TMP/help.out")"
LD_DEBUG=files "$E2E_APP" --version >"$E2E_TMP/version.out" 2>"$E2E_TMP/version.log" || e2e_fail "--version exited $?"
expect_no_gui_libraries "$E2E_TMP/version.log" "--version"
grep -qx 'kasumiro [0-9.]*' "$E2E_TMP/version.out" || e2e_fail "--version says $(cat "$E2E_TMP/version.out")"

e2e_log "with no copy running, --capture starts the program, which takes the capture itself"
e2e_start_program --capture fixed
e2e_wait_for_pictures 1

e2e_log "with a copy running, the capture is handed over without Qt and the window's libraries"
LD_DEBUG=files timeout 10 "$E2E_APP" --capture fixed 2>"$E2E_TMP/loader.log" ||
  e2e_fail "the hand-over exited $?: $(grep -v 'file=\|^ *[0-9]*: *$' "$E2E_TMP/loader.log")"
e2e_wait_for_pictures 2
expect_no_gui_libraries "$E2E_TMP/loader.log" "the hand-over"

e2e_log "a plain second start asks the running copy to raise its window, also without Qt"
LD_DEBUG=files timeout 10 "$E2E_APP" 2>"$E2E_TMP/raise.log" || e2e_fail "the second start exited $?"
expect_no_gui_libraries "$E2E_TMP/raise.log" "the second start"
kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "the running copy ended"
e2e_stop_program

e2e_log "the client alone, without its window, says why in one line"
mkdir -p "$E2E_TMP/alone"
cp "$E2E_APP" "$E2E_TMP/alone/kasumiro"
set +e
timeout 20 "$E2E_TMP/alone/kasumiro" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log"
code=$?
set -e
[ "$code" -eq 1 ] || e2e_fail "exit $code instead of 1: $(cat "$E2E_TMP/err.log")"
[ "$(wc -l <"$E2E_TMP/err.log")" -eq 1 ] && grep -q "^kasumiro: cannot start the program's window ($E2E_TMP/alone/kasumiro-gui: No such file or directory" "$E2E_TMP/err.log" ||
  e2e_fail "the message is not the one line: $(cat "$E2E_TMP/err.log")"
[ ! -s "$E2E_TMP/out.log" ] || e2e_fail "output on stdout: $(cat "$E2E_TMP/out.log")"

e2e_teardown
echo "e2e_hand_over: 1 passed, 0 failed"
