#!/usr/bin/env bash
# A long run: the timer captures the fixed range every second (seconds mode) with the size cap on,
# and the fixed-range hot key is pressed now and then. Every tick and every key press gives a
# picture, the folder is back within the cap after each capture, what the cap removes lies in the
# trash with its .trashinfo, and resident memory and open descriptors stay flat.
# KASUMIRO_LONG_SECONDS sets the length (default: the length CTest was configured for, else 600 s);
# E2E_SEED the moments of the key presses.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

seconds=${KASUMIRO_LONG_SECONDS:-${KASUMIRO_LONG_LIMIT:-600}}
# CTest passes the length its timeout was made for (KASUMIRO_LONG_LIMIT); a longer run must be
# configured instead.
if [ -n "${KASUMIRO_LONG_LIMIT:-}" ] && [ "$seconds" -gt "$KASUMIRO_LONG_LIMIT" ]; then
  e2e_fail "KASUMIRO_LONG_SECONDS=$seconds is longer than the CTest timeout allows; configure with -DKASUMIRO_LONG_SECONDS=$seconds"
fi
[ "$seconds" -ge 60 ] || e2e_fail "KASUMIRO_LONG_SECONDS must be at least 60"
RANDOM=${E2E_SEED:-909}
cap_mb=1
cap_bytes=$((cap_mb * 1048576))
sample_every=30

e2e_setup 1280x800
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800
# A 200 x 150 range of noise is a PNG of about 90 kB, so the cap of 1 MB is reached after a dozen
# ticks; from then on about one picture goes to the trash per capture. F9 is the fixed-range key.
e2e_settings "Folder=$E2E_PICS" X=20 Y=20 W=200 H=150 TimerEnabled=1 TimerNumber=0 blTimerSecMode=1 \
  FolderCapacityEnabled=1 FolderCapacitySize=$cap_mb Key1Number=10 Key1AddNumber=0 ToClipboard1Enabled=0
e2e_crop "$E2E_DESKTOP" 200x150+20+20 "$E2E_TMP/fixed.png"
trash=$XDG_DATA_HOME/Trash

# Every picture that lands in the folder gets its name once it is whole: one create event each (a
# link of an unnamed file), or moved_to where the file system has no unnamed files, also for those
# the cap moves on to the trash later. Only picture names count below.
stdbuf -oL inotifywait -m -q -e moved_to -e create --format '%f' "$E2E_PICS" >"$E2E_TMP/landed.log" 2>"$E2E_TMP/inotify.err" &
inotify_pid=$!
sleep 0.5
stop_watch() {
  [ -n "${inotify_pid:-}" ] && kill "$inotify_pid" 2>/dev/null
  inotify_pid=
  e2e_teardown
}
trap stop_watch EXIT

e2e_start_program
# With the cap stored as on, start-up shows the cap's notice before the main window.
[ "$(xdotool getwindowname "$E2E_WID")" = Kasumiro ] || e2e_fail "no notice of the cap at start-up"
xdotool key Return
e2e_wait_for_no_window "$E2E_WID"
e2e_find_main_window
started=$(date +%s.%N)
e2e_log "running for $seconds s: a tick every second, F9 every 4 to 9 s, samples every $sample_every s"

# The cap moves pictures away while these look: a picture gone between listing and looking is
# left out (it is on its way to the trash).
folder_total() {
  { find "$E2E_PICS" -maxdepth 1 -type f ! -name '.*' \( -name '*.png' -o -name '*.jpg' \) -printf '%s\n' 2>/dev/null ||
    true; } | awk '{ s += $1 } END { print s + 0 }'
}
in_folder() { { find "$E2E_PICS" -maxdepth 1 -name '*.png' -printf . 2>/dev/null || true; } | wc -c; }
# The total right after a capture lands and before the cap has moved the oldest away may exceed
# the cap for a moment; over the cap three times running, 0.2 s apart, is a fault.
check_cap() {
  local total
  for _ in 1 2 3; do
    total=$(folder_total)
    [ "$total" -le "$cap_bytes" ] && { [ "$total" -gt "$max_total" ] && max_total=$total; return 0; }
    sleep 0.2
  done
  e2e_fail "the folder holds $total bytes, over the cap of $cap_bytes, after $1 s"
}
sample() {
  local rss fds
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$E2E_PID/status")
  # A capture in flight holds a few descriptors for a moment (the folders of a save or a move to
  # the trash): the fewest of five readings, a tenth of a second apart, is what stays open.
  local n i
  fds=
  for i in 1 2 3 4 5; do
    n=$(ls -U "/proc/$E2E_PID/fd" | wc -l)
    [ -z "$fds" ] || [ "$n" -lt "$fds" ] && fds=$n
    [ "$i" = 5 ] || sleep 0.1
  done
  samples+=("$1 $rss $fds")
  e2e_log "$(printf '%4d s: VmRSS %6d kB, %3d open descriptors, %4d pictures landed, %3d in the folder' \
    "$1" "$rss" "$fds" "$(wc -l <"$E2E_TMP/landed.log")" "$(in_folder)")"
}

samples=()
presses=0
max_total=0
next_press=$((4 + RANDOM % 6))
next_sample=$sample_every
elapsed=0
while [ "$elapsed" -lt "$seconds" ]; do
  sleep 0.5
  elapsed=$(awk -v s="$started" -v n="$(date +%s.%N)" 'BEGIN { print int(n - s) }')
  kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "the program died after $elapsed s: $(tail -n 5 "$E2E_TMP/program.log")"
  [ -z "$(e2e_message_boxes)" ] || e2e_fail "a message box opened after $elapsed s"
  check_cap "$elapsed"
  if [ "$elapsed" -ge "$next_press" ]; then
    xdotool key F9
    presses=$((presses + 1))
    next_press=$((elapsed + 4 + RANDOM % 6))
  fi
  if [ "$elapsed" -ge "$next_sample" ]; then
    sample "$next_sample"
    next_sample=$((next_sample + sample_every))
  fi
done
stopped=$(date +%s.%N)
sleep 1.5 # the last key press and tick land
check_cap "$elapsed"
e2e_stop_program
sleep 0.3
kill "$inotify_pid" 2>/dev/null || true
wait "$inotify_pid" 2>/dev/null || true
inotify_pid=

e2e_log "every tick and every key press gave a picture"
# The names carry the moment of each capture to the millisecond: the gaps between timer pictures
# show a lost tick as a gap of about two seconds.
grep -E '\.png$' "$E2E_TMP/landed.log" | sort >"$E2E_TMP/landed.txt"
[ -s "$E2E_TMP/landed.txt" ] || e2e_fail "no picture landed at all"
ticks=$(python3 - "$E2E_TMP/landed.txt" "$started" "$stopped" "$presses" <<'PY'
import sys, time
names = open(sys.argv[1], encoding="utf-8").read().split("\n")
started, stopped, presses = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
def moment(name):
    return time.mktime(time.strptime(name[:19], "%Y-%m-%d_%H-%M-%S")) + int(name[20:23]) / 1000
timer = sorted(moment(n) for n in names if n.endswith("_固定範囲(タイマー).png"))
keys = [n for n in names if n.endswith("_固定範囲(キー).png")]
other = [n for n in names if n and not n.endswith(("_固定範囲(タイマー).png", "_固定範囲(キー).png"))]
gaps = [b - a for a, b in zip(timer, timer[1:])]
lost = sum(max(0, round(g) - 1) for g in gaps)
# Ticks due while the script watched: the timer starts with the program, just before `started`.
due = int(stopped - started)
print(f"{len(timer)} {due} {lost} {max(gaps):.3f} {min(gaps):.3f} {len(keys)} {presses} {len(other)}")
PY
)
read -r timer_pictures due lost max_gap min_gap key_pictures presses other <<<"$ticks"
e2e_log "timer pictures $timer_pictures for $due s watched (lost ticks $lost, gaps $min_gap to $max_gap s);" \
  "key pictures $key_pictures for $presses presses"
[ "$other" = 0 ] || e2e_fail "$other picture(s) under another label"
[ "$key_pictures" = "$presses" ] || e2e_fail "$presses presses of F9 gave $key_pictures picture(s)"
# Qt re-arms the timer from its due time, so ticks do not drift; a tick is lost only when the
# event loop is held for a whole second. The machine is shared with other test runs, so one lost
# tick in 300 (and never more than one in a row) is taken as load, not as a fault.
allowed=$((due / 300))
[ "$lost" -le "$allowed" ] || e2e_fail "$lost tick(s) lost (allowed $allowed)"
awk -v g="$max_gap" 'BEGIN { exit !(g < 2.5) }' || e2e_fail "no picture for $max_gap s"
[ "$timer_pictures" -ge $((due - allowed)) ] || e2e_fail "$timer_pictures timer pictures in $due s"

e2e_log "each picture is in the folder or in the trash, the oldest in the trash"
ls "$E2E_PICS" | grep -E '\.png$' | sort >"$E2E_TMP/kept.txt" || true
ls "$trash/files" | sort >"$E2E_TMP/trashed.txt"
sort "$E2E_TMP/kept.txt" "$E2E_TMP/trashed.txt" | diff - "$E2E_TMP/landed.txt" >&2 ||
  e2e_fail "the pictures in the folder and in the trash are not the ones that landed"
kept=$(wc -l <"$E2E_TMP/kept.txt")
trashed=$(wc -l <"$E2E_TMP/trashed.txt")
[ "$trashed" -gt 0 ] || e2e_fail "the cap never moved a picture to the trash"
[ "$(tail -n1 "$E2E_TMP/trashed.txt" | cut -c1-23)" \< "$(head -n1 "$E2E_TMP/kept.txt" | cut -c1-23)" ] ||
  e2e_fail "a newer picture went to the trash before an older one"
while IFS= read -r f; do
  info=$trash/info/$f.trashinfo
  [ "$(sed -n 1p "$info" 2>/dev/null)" = "[Trash Info]" ] || e2e_fail "no .trashinfo for $f"
  path=$(sed -n 's/^Path=//p' "$info")
  [ "$(printf '%b' "${path//%/\\x}")" = "$E2E_PICS/$f" ] || e2e_fail "Path in $info is $path"
done <"$E2E_TMP/trashed.txt"
[ "$(ls "$trash/info" | wc -l)" = "$trashed" ] || e2e_fail "the trash holds other .trashinfo files"

e2e_log "every picture holds the range's exact pixels"
# The screen did not change and the encoder is deterministic, so every file has the same bytes.
e2e_same_pixels "$E2E_PICS/$(head -n1 "$E2E_TMP/kept.txt")" "$E2E_TMP/fixed.png"
distinct=$(md5sum "$E2E_PICS"/*.png "$trash/files"/* | awk '{ print $1 }' | sort -u | wc -l)
[ "$distinct" = 1 ] || e2e_fail "the pictures differ ($distinct distinct contents)"

e2e_log "memory and descriptors stay flat"
read -r _ base_rss base_fds <<<"${samples[1]}"
read -r last_at last_rss last_fds <<<"${samples[-1]}"
max_rss=$(printf '%s\n' "${samples[@]}" | awk '$2 > m { m = $2 } END { print m }')
e2e_log "VmRSS $base_rss kB at 60 s, $last_rss kB at $last_at s (largest $max_rss kB);" \
  "descriptors $base_fds at 60 s, $last_fds at $last_at s"
[ $((last_rss - base_rss)) -le 20480 ] || e2e_fail "resident memory grew by $((last_rss - base_rss)) kB"
[ $((last_fds - base_fds)) -le 2 ] && [ $((base_fds - last_fds)) -le 2 ] ||
  e2e_fail "open descriptors went from $base_fds to $last_fds"

echo "e2e_long_run: 1 passed, 0 failed ($seconds s: $timer_pictures timer and $key_pictures key pictures," \
  "$lost ticks lost, $trashed in the trash, $kept kept, largest settled folder total $max_total bytes of $cap_bytes;" \
  "VmRSS $base_rss -> $last_rss kB, descriptors $base_fds -> $last_fds)"
