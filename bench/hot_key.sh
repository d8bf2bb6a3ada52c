# Presses the hot key and times it until the picture is in the folder, with no process started
# inside the timed span: a resident xdotool reads its commands from a pipe, a resident inotifywait
# reports each picture renamed into the folder, and the clock is bash's own $EPOCHREALTIME.
# Source after tests/e2e/lib.sh; call hot_key_start after e2e_start_program.
# With HOT_KEY_NEW_XDOTOOL=1 each press starts a new `xdotool key` inside the timed span instead,
# the way a script would press the key (about 25 to 35 ms more here).

# span_us T0 T1: microseconds between two readings of $EPOCHREALTIME (read directly: a command
# substitution would fork).
span_us() { echo $((10#${2/[.,]/} - 10#${1/[.,]/})); }

# median: the median of the numbers on stdin, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

hot_key_start() {
  mkfifo "$E2E_TMP/keys" "$E2E_TMP/events"
  xdotool - <"$E2E_TMP/keys" &
  HOT_KEY_XDOTOOL=$!
  exec {HOT_KEY_IN}>"$E2E_TMP/keys"
  # A picture gets its name when whole: created by a link, or renamed into place.
  inotifywait -m -e moved_to -e create --format %f "$E2E_PICS" >"$E2E_TMP/events" 2>"$E2E_TMP/watch.err" &
  HOT_KEY_WATCHER=$!
  exec {HOT_KEY_OUT}<"$E2E_TMP/events"
  # The watch must be in place before the first key.
  for _ in $(seq 100); do grep -q "Watches established" "$E2E_TMP/watch.err" && return 0; sleep 0.05; done
  e2e_fail "inotifywait did not start: $(cat "$E2E_TMP/watch.err")"
}

# hot_key_capture [KEY]: LAST_US, microseconds from the key press to the finished picture renamed
# into the folder; LAST_PICTURE, that picture.
hot_key_capture() {
  local t0 t1 name
  t0=$EPOCHREALTIME
  if [ -n "${HOT_KEY_NEW_XDOTOOL:-}" ]; then
    xdotool key "${1:-F9}"
  else
    echo "key ${1:-F9}" >&"$HOT_KEY_IN"
  fi
  while :; do
    read -r -t 30 -u "$HOT_KEY_OUT" name || e2e_fail "no picture arrived within 30 s"
    case $name in .kasumiro-*) ;; *) break ;; esac  # a temporary file, where there are no unnamed files
  done
  t1=$EPOCHREALTIME
  LAST_PICTURE=$E2E_PICS/$name
  LAST_US=$(span_us "$t0" "$t1")
}

hot_key_stop() {
  exec {HOT_KEY_IN}>&- {HOT_KEY_OUT}<&-
  kill "$HOT_KEY_WATCHER" 2>/dev/null || true
  wait "$HOT_KEY_XDOTOOL" "$HOT_KEY_WATCHER" 2>/dev/null || true
}
