#!/usr/bin/env bash
# The program's window is an ordinary executable: gdb starts it and its backtrace names our functions.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"
command -v gdb >/dev/null || e2e_fail "gdb is needed"

e2e_setup 1024x768
e2e_settings "Folder=$E2E_PICS" X=0 Y=0 W=64 H=48
# The start-up brings the parts to their stored state; a breakpoint there stops it mid start-up.
timeout 120 gdb -batch -nx -ex 'set debuginfod enabled off' -ex 'set pagination off' \
  -ex 'break Program::restoreStoredState' -ex run -ex bt -ex kill \
  --args "$E2E_TMP/app/kasumiro-gui" >"$E2E_TMP/gdb.log" 2>&1 || e2e_fail "gdb failed: $(tail "$E2E_TMP/gdb.log")"
for frame in 'Program::restoreStoredState' 'Program::startUp' 'main'; do
  grep -qE "^#[0-9]+ .*\b$frame ?\(" "$E2E_TMP/gdb.log" ||
    e2e_fail "the backtrace does not name $frame: $(grep '^#' "$E2E_TMP/gdb.log" || tail "$E2E_TMP/gdb.log")"
done
e2e_teardown
echo "e2e_debugger: 1 passed, 0 failed"
