#!/usr/bin/env bash
# Times `kasumiro --capture fixed` handing the capture over to a running copy: the second
# process's whole run, exec to exit, as a key bound to that command costs it. For scale, the same
# clock around /bin/true (a bare process start) and `kasumiro --version` (this program's start and
# libraries, without the socket).
#   bench/hand_over.sh [runs] [program]   (defaults: 50 runs, build/kasumiro)
# The running copy is the program on a private Xvfb, saving each capture into a temporary folder;
# every hand-over waits for the previous picture first, so it finds the copy idle. Uses hyperfine
# when it is installed, else bash's own $EPOCHREALTIME (which counts bash's fork and exec too).
set -euo pipefail
RUNS=${1:-50}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export E2E_PROGRAM=${2:-$ROOT/build/kasumiro}
source "$ROOT/scripts/common.sh"
install_missing xvfb x11-utils xdotool inotify-tools
source "$ROOT/tests/e2e/lib.sh"
source "$ROOT/bench/hot_key.sh"  # span_us, median

ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }

e2e_setup 1280x800
e2e_settings "Folder=$E2E_PICS" X=0 Y=0 W=320 H=200
e2e_start_program
# A program that does not know --capture would start a window and stay: give it a few seconds.
timeout 5 "$E2E_APP" --capture fixed || e2e_fail "kasumiro --capture fixed did not hand over (exit $?)"
for _ in $(seq 100); do [ -n "$(e2e_pictures)" ] && break; sleep 0.05; done
[ -n "$(e2e_pictures)" ] || e2e_fail "the running copy saved no picture"
rm -f "$E2E_PICS"/*

mkfifo "$E2E_TMP/events"
inotifywait -m -e moved_to -e create --format %f "$E2E_PICS" >"$E2E_TMP/events" 2>"$E2E_TMP/watch.err" &
WATCHER=$!
exec {EVENTS}<"$E2E_TMP/events"
for _ in $(seq 100); do grep -q "Watches established" "$E2E_TMP/watch.err" && break; sleep 0.05; done
trap 'kill $WATCHER 2>/dev/null || true; e2e_teardown' EXIT

# One hand-over: LAST_US, microseconds of the run; fails unless it exits 0 and the picture arrives.
hand_over() {
  local t0 t1 name
  t0=$EPOCHREALTIME
  "$E2E_APP" --capture fixed || e2e_fail "kasumiro --capture fixed exited $?"
  t1=$EPOCHREALTIME
  while :; do
    read -r -t 10 -u "$EVENTS" name || e2e_fail "no picture arrived within 10 s"
    case $name in .kasumiro-*) ;; *) break ;; esac  # a temporary file, where there are no unnamed files
  done
  LAST_US=$(span_us "$t0" "$t1")
}

# run_once COMMAND...: LAST_US, microseconds of one run.
run_once() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null
  t1=$EPOCHREALTIME
  LAST_US=$(span_us "$t0" "$t1")
}

for _ in 1 2 3; do hand_over; run_once /bin/true; run_once "$E2E_APP" --version; done
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 --runs "$RUNS" --prepare 'sleep 0.3' --export-json "$E2E_TMP/times.json" \
    '/bin/true' "$E2E_APP --version" "$E2E_APP --capture fixed"
  python3 - "$E2E_TMP/times.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"median {r['median'] * 1000:.2f} ms  {r['command']}")
PY
  exit 0
fi
handed=() bare=() version=()
for _ in $(seq "$RUNS"); do
  hand_over
  handed+=("$LAST_US")
  run_once /bin/true
  bare+=("$LAST_US")
  run_once "$E2E_APP" --version
  version+=("$LAST_US")
done
# Every picture came from a hand-over (the three warm-ups and the runs).
pictures=$(find "$E2E_PICS" -maxdepth 1 -type f | wc -l)
[ "$pictures" -eq $((RUNS + 3)) ] || e2e_fail "$pictures pictures for $((RUNS + 3)) hand-overs"
echo "runs: $RUNS, median, exec to exit, measured by bash"
echo "  kasumiro --capture fixed (handed over): $(ms "$(printf '%s\n' "${handed[@]}" | median)")"
echo "  kasumiro --version:                     $(ms "$(printf '%s\n' "${version[@]}" | median)")"
echo "  /bin/true:                              $(ms "$(printf '%s\n' "${bare[@]}" | median)")"
