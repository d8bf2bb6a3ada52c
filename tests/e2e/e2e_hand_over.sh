#!/usr/bin/env bash
# `kasumiro --capture fixed`: with no copy running it starts the program, which takes the capture;
# with a copy running it hands the capture over, loading neither Qt nor the GUI's libraries. The GUI,
# carried inside the program, still loads where memory files cannot be mapped executable, and
# where nothing can be, the program says so in one line.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1024x768
e2e_settings "Folder=$E2E_PICS" X=0 Y=0 W=64 H=48

e2e_log "with no copy running, --capture starts the program, which takes the capture itself"
e2e_start_program --capture fixed
e2e_wait_for_pictures 1

e2e_log "with a copy running, the capture is handed over without Qt and the GUI's libraries"
LD_DEBUG=files timeout 10 "$E2E_APP" --capture fixed 2>"$E2E_TMP/loader.log" ||
  e2e_fail "the hand-over exited $?: $(grep -v 'file=\|^ *[0-9]*: *$' "$E2E_TMP/loader.log")"
e2e_wait_for_pictures 2
grep -q 'file=libc\.so' "$E2E_TMP/loader.log" || e2e_fail "the loader listed no libraries: $(head "$E2E_TMP/loader.log")"
gui=$(grep -oE 'file=[^ ]*(Qt6|pulse|canberra|mpg123|xcb|wayland)[^ ]*' "$E2E_TMP/loader.log" | sort -u || true)
[ -z "$gui" ] || e2e_fail "the hand-over loaded Qt or the GUI's libraries: $gui"
e2e_stop_program

# A sanitizer build checks that its runtime comes first; the preloaded library comes before it.
cc -shared -fPIC -O2 -o "$E2E_TMP/no_exec_memory_files.so" "$(dirname "$0")/no_exec_memory_files.c" -ldl
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

e2e_log "where memory files cannot be mapped executable, the GUI loads from an unnamed file"
LD_PRELOAD=$E2E_TMP/no_exec_memory_files.so e2e_start_program
e2e_stop_program

e2e_log "where it cannot be loaded at all, one line says why"
set +e
KASUMIRO_TEST_NO_UNNAMED_FILES=1 LD_PRELOAD=$E2E_TMP/no_exec_memory_files.so timeout 20 "$E2E_APP" \
  >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log"
code=$?
set -e
[ "$code" -eq 1 ] || e2e_fail "exit $code instead of 1: $(cat "$E2E_TMP/err.log")"
[ "$(wc -l <"$E2E_TMP/err.log")" -eq 1 ] && grep -q '^kasumiro: cannot load the program' "$E2E_TMP/err.log" ||
  e2e_fail "the message is not one line: $(cat "$E2E_TMP/err.log")"
[ ! -s "$E2E_TMP/out.log" ] || e2e_fail "output on stdout: $(cat "$E2E_TMP/out.log")"

e2e_teardown
echo "e2e_hand_over: 1 passed, 0 failed"
