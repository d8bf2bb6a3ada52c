#!/usr/bin/env bash
# What a power cut cannot undo once a write has returned, shown by the system calls (strace): the
# program on Xvfb saves a picture and rewrites its settings file at start; each file is synced
# before it gets its name and its folder after. The trash test's move runs under strace too:
# the .trashinfo is synced before the move, files/ and info/ after. And the umask is never set
# (to read it) once the program runs threads. Skips (77) where strace cannot trace.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
test_trash=$(dirname "$E2E_PROGRAM")/tests/test_trash

command -v strace >/dev/null || { echo "strace is missing"; exit 77; }
strace -f -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here (ptrace refused)"; exit 77; }
[ -x "$test_trash" ] || e2e_fail "no $test_trash next to the program"

calls=umask,clone,clone3,openat,fsync,fdatasync,rename,renameat,renameat2,linkat
# LeakSanitizer cannot run under ptrace; the sanitizer build's other runs of these programs check leaks.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
e2e_setup 1280x800
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800
# The clipboard switch stored on is stored once more at start: a settings write without a click.
e2e_settings "Folder=$E2E_PICS" X=10 Y=10 W=200 H=100 ToClipboard1Enabled=1

e2e_log "the program under strace: one start, one picture"
strace -f -qq -o "$E2E_TMP/program.trace" -e trace=$calls "$E2E_APP" >"$E2E_TMP/program.log" 2>&1 &
E2E_PID=$!
E2E_WID=$(timeout 60 xdotool search --sync --onlyvisible --name '^Kasumiro' | head -n1) ||
  { cat "$E2E_TMP/program.log" >&2; e2e_fail "the main window did not appear"; }
sleep 0.5
e2e_click_control btn_ShotRect
e2e_wait_for_pictures 1 30
sleep 0.5
program_pid=$(pgrep -P "$E2E_PID" | head -n1)
[ -n "$program_pid" ] && kill "$program_pid"
wait "$E2E_PID" || true
E2E_PID=

python3 "$here/check_sync_trace.py" picture "$E2E_TMP/program.trace" || e2e_fail "a picture was not synced in order"
python3 "$here/check_sync_trace.py" settings "$E2E_TMP/program.trace" || e2e_fail "the settings file was not synced in order"
python3 "$here/check_sync_trace.py" umask "$E2E_TMP/program.trace" || e2e_fail "the umask was set while threads ran"

e2e_log "a move into the trash under strace"
(cd "$E2E_TMP/tmp" && strace -f -qq -o "$E2E_TMP/trash.trace" -e trace=$calls \
  "$test_trash" movesIntoTheHomeTrashWithItsInfo otherFileSystem >"$E2E_TMP/trash.log" 2>&1) ||
  { cat "$E2E_TMP/trash.log" >&2; e2e_fail "the trash test failed under strace"; }
python3 "$here/check_sync_trace.py" trash "$E2E_TMP/trash.trace" || e2e_fail "a move into the trash was not synced in order"
echo "e2e_sync_order: 1 passed, 0 failed"
