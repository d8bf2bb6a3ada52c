#!/usr/bin/env bash
# Times Kasumiro's hot-key capture against grim on one headless sway output (wlroots, pixman
# renderer), with the benchmark desktop as the sway background. Both are sway key bindings:
#   F9  exec <kasumiro> --capture fixed       (the running copy saves the whole output as PNG)
#   F10 exec grim -l 7 <folder>/grim.png      (a whole grim process, the same zlib level)
# For each size it presses F9 and F10 in turn (A B A B ...) and times each from the key press to
# the finished file, then reports medians, the spread, the median of the pair ratios and the file
# sizes; every picture is compared with the desktop, pixel for pixel. Also timed: the process
# `kasumiro --capture fixed` alone (exec to exit, handing over to the running copy) and a binding
# that runs `touch` (what a key costs before any screenshot tool starts).
#   bench/compare_wayland.sh [runs] [sizes...]   (defaults: 15 runs, 1920x1080 and 3840x2160)
#   also as bench/compare.sh --wayland [runs] [sizes...]
# Needs build/kasumiro, build/virtual_pointer (the e2e helpers), build/bench/make_desktop and
# build/bench/virtual_keyboard. The keys come from that resident keyboard through a pipe, so no
# process starts inside the timed span on our side; WL_BENCH_WTYPE=1 presses each key with a new
# `wtype -k` process instead (the same start inside both spans).
set -euo pipefail
RUNS=${1:-15}
SIZES=("${@:2}")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1920x1080 3840x2160)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/common.sh"
install_missing sway swaybg grim wtype wl-clipboard jq imagemagick inotify-tools
export E2E_PROGRAM=$ROOT/build/kasumiro
source "$ROOT/tests/e2e/wayland_lib.sh"
source "$ROOT/bench/hot_key.sh"  # span_us, median

WL_KEYBOARD_HELPER=$ROOT/build/bench/virtual_keyboard
[ -n "${WL_BENCH_WTYPE:-}" ] || [ -x "$WL_KEYBOARD_HELPER" ] ||
  e2e_fail "$WL_KEYBOARD_HELPER is missing (build the target virtual_keyboard, or set WL_BENCH_WTYPE=1)"
[ -x "$ROOT/build/bench/make_desktop" ] || e2e_fail "build/bench/make_desktop is missing (configure with -DKASUMIRO_BENCH=ON)"

ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
# stats US...: "median (min–max)" in milliseconds.
stats() {
  local sorted
  sorted=$(printf '%s\n' "$@" | sort -g)
  printf '%s (%s–%s)' "$(ms "$(median <<<"$sorted")")" "$(ms "$(head -n1 <<<"$sorted")")" "$(ms "$(tail -n1 <<<"$sorted")")"
}

# bench_keys_start: the resident keyboard (or the resident wtype the e2e tests keep) and the
# resident watch on both folders.
bench_keys_start() {
  mkfifo "$E2E_TMP/keys.in" "$E2E_TMP/keys.out" "$E2E_TMP/events"
  if [ -n "${WL_BENCH_WTYPE:-}" ]; then
    # A keyboard that stays on the seat, as in the e2e tests; each press is a new wtype.
    wtype -k Shift_L -s 100000000 >"$E2E_TMP/wtype.log" 2>&1 &
    wl_track_pid $!
  else
    "$WL_KEYBOARD_HELPER" <"$E2E_TMP/keys.in" >"$E2E_TMP/keys.out" 2>"$E2E_TMP/keyboard.log" &
    wl_track_pid $!
    exec {BENCH_KEYS_IN}>"$E2E_TMP/keys.in" {BENCH_KEYS_OUT}<"$E2E_TMP/keys.out"
    local answer=
    read -r -t 10 -u "$BENCH_KEYS_OUT" answer || true
    [ "$answer" = ready ] || e2e_fail "the virtual keyboard did not start: $(cat "$E2E_TMP/keyboard.log")"
  fi
  inotifywait -m -e close_write,moved_to,create --format '%e %w%f' "$E2E_PICS" "$BENCH_PEER_DIR" \
    >"$E2E_TMP/events" 2>"$E2E_TMP/watch.err" &
  wl_track_pid $!
  exec {BENCH_EVENTS}<"$E2E_TMP/events"
  wl_poll 10 grep -q "Watches established" "$E2E_TMP/watch.err" ||
    e2e_fail "inotifywait did not start: $(cat "$E2E_TMP/watch.err")"
}

# bench_press KEY: one key press and release.
bench_press() {
  if [ -n "${WL_BENCH_WTYPE:-}" ]; then
    wtype -k "$1"
  else
    echo "$1" >&"$BENCH_KEYS_IN"
  fi
}

# bench_wait EVENT FOLDER: waits for that event on a file in the folder (skipping others, such as
# the close of Kasumiro's temporary file before its rename); sets LAST_FILE.
bench_wait() {
  local event path
  while :; do
    read -r -t 30 -u "$BENCH_EVENTS" event path || e2e_fail "no $1 in $2 within 30 s"
    # Events come as a list: CLOSE_WRITE,CLOSE.
    [[ ",$event," == *",$1,"* ]] && [ "${path%/*}" = "$2" ] && break
  done
  LAST_FILE=$path
}

# bench_key KEY EVENT FOLDER: LAST_US, microseconds from the key press to that event; LAST_FILE.
bench_key() {
  local t0 t1 answer
  t0=$EPOCHREALTIME
  bench_press "$1"
  bench_wait "$2" "$3"
  t1=$EPOCHREALTIME
  LAST_US=$(span_us "$t0" "$t1")
  if [ -z "${WL_BENCH_WTYPE:-}" ]; then
    read -r -t 10 -u "$BENCH_KEYS_OUT" answer || true
    [ "$answer" = ok ] || e2e_fail "virtual keyboard, $1: ${answer:-no answer}"
  fi
}

# run_size WxH: one sway of that size; appends the table row to $BENCH_RESULTS.
run_size() {
  local size=$1 w=${1%x*} h=${1#*x}
  WL_OUTPUT_SIZE=$size
  wl_setup 'bindsym F9 exec $app --capture fixed' 'bindsym F10 exec grim -l 7 $tmp/peer/grim.png' \
    'bindsym F8 exec touch $tmp/peer/touched'
  BENCH_PEER_DIR=$E2E_TMP/peer
  mkdir -p "$BENCH_PEER_DIR"
  "$ROOT/build/bench/make_desktop" "$w" "$h" "$E2E_TMP/desktop.png"
  swaymsg output HEADLESS-1 bg "$E2E_TMP/desktop.png" fill >/dev/null
  wl_wait_screen "$E2E_TMP/desktop.png" "" 20
  e2e_settings "Folder=$E2E_PICS" X=0 Y=0 W="$w" H="$h" PNGorJPGNumber=0
  wl_start_program
  # The window would cover the range: off to the scratchpad, as a user capturing the desktop would.
  swaymsg "[con_id=$WL_CON_ID] move scratchpad" >/dev/null
  wl_wait_screen "$E2E_TMP/desktop.png" "" 10
  grep -q "screen grab: wlr-screencopy" "$E2E_TMP/program.log" ||
    e2e_fail "the grab is not wlr-screencopy: $(cat "$E2E_TMP/program.log")"
  bench_keys_start

  # Warm-up: the first capture of each makes its buffers; the first binding warms sway's exec.
  bench_key F9 CREATE "$E2E_PICS"
  bench_key F10 CLOSE_WRITE "$BENCH_PEER_DIR"
  rm -f "$E2E_PICS"/* "$BENCH_PEER_DIR"/*
  local ours=() peers=() ratios=() touches=() handed=() i ours_size peer_size t0 t1
  for i in $(seq "$RUNS"); do
    sleep 0.3  # let the last capture's leftovers (process exits, sway's reaping) settle
    bench_key F9 CREATE "$E2E_PICS"
    ours+=("$LAST_US")
    e2e_same_pixels "$LAST_FILE" "$E2E_TMP/desktop.png"
    ours_size=$(stat -c %s "$LAST_FILE")
    rm -f "$LAST_FILE"
    sleep 0.3
    bench_key F10 CLOSE_WRITE "$BENCH_PEER_DIR"
    peers+=("$LAST_US")
    e2e_same_pixels "$LAST_FILE" "$E2E_TMP/desktop.png"
    peer_size=$(stat -c %s "$LAST_FILE")
    rm -f "$LAST_FILE"
    ratios+=("$(awk -v a="${ours[-1]}" -v b="${peers[-1]}" 'BEGIN { printf "%.4f", a / b }')")
    e2e_log "$size run $i: Kasumiro $(ms "${ours[-1]}") ms, grim $(ms "${peers[-1]}") ms"
  done
  # What the key and the binding cost before any screenshot tool runs.
  for i in $(seq "$RUNS"); do
    sleep 0.1
    bench_key F8 CLOSE_WRITE "$BENCH_PEER_DIR"
    touches+=("$LAST_US")
    rm -f "$LAST_FILE"
  done
  # The process a binding starts, alone: exec to exit, once the running copy took the capture.
  for i in $(seq "$RUNS"); do
    sleep 0.3
    t0=$EPOCHREALTIME
    QT_QPA_PLATFORM=wayland "$E2E_APP" --capture fixed >/dev/null 2>&1 || e2e_fail "kasumiro --capture fixed exited $?"
    t1=$EPOCHREALTIME
    handed+=("$(span_us "$t0" "$t1")")
    bench_wait CREATE "$E2E_PICS"
    rm -f "$LAST_FILE"
  done
  printf '| %s | %s | %s | %.2f | %d | %d | %s | %s |\n' "$size" "$(stats "${ours[@]}")" "$(stats "${peers[@]}")" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "$ours_size" "$peer_size" "$(stats "${handed[@]}")" \
    "$(stats "${touches[@]}")" >>"$BENCH_RESULTS"
  [ -n "${BENCH_KEYS_IN:-}" ] && exec {BENCH_KEYS_IN}>&- {BENCH_KEYS_OUT}<&-
  exec {BENCH_EVENTS}<&-
  return 0
}

BENCH_LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
BENCH_RESULTS=$(mktemp /tmp/kasumiro-wl-bench.XXXXXX)
trap 'rm -f "$BENCH_RESULTS"' EXIT
for size in "${SIZES[@]}"; do
  # wl_setup's teardown ends its shell: one subshell per sway. Progress goes to stderr.
  (run_size "$size") >&2
done
keys="the resident build/bench/virtual_keyboard"
[ -n "${WL_BENCH_WTYPE:-}" ] && keys="a new wtype -k per press (inside both spans)"
echo "sway $(sway --version | awk '{ print $3 }'), WLR_RENDERER=pixman, one headless output; $RUNS runs per size; keys from $keys;" \
  "load average before: $BENCH_LOAD_BEFORE, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| output | Kasumiro ms, median (min–max) | \`grim -l 7\` ms, median (min–max) | ratio (median of pairs) | Kasumiro bytes | grim bytes | \`kasumiro --capture fixed\` process ms | key → \`touch\` binding ms |"
echo "|---|---|---|---|---|---|---|---|"
cat "$BENCH_RESULTS"
