#!/usr/bin/env bash
# The screencopy grabber against headless sway: one monitor, then a second one beside it (black
# below the lower one), the second turned and mirrored every way (as grim shows it), then the
# first at scale 2 beside the second at scale 1. Each grab, by a fresh process and by one resident
# connection that lives through all the changes, must equal the painted backgrounds pixel for
# pixel. A stopped sway ends a grab after about 2 s; a vanished one ends it at once.
#   wl_grab_test.sh <grab_check program>
set -euo pipefail
GRAB=$(realpath "$1")
CONVERT=/usr/bin/convert
COMPARE=/usr/bin/compare
IDENTIFY=/usr/bin/identify

command -v sway >/dev/null || { echo "sway is not installed; skipping"; exit 77; }
for tool in swaymsg swaybg grim unshare "$CONVERT" "$COMPARE" "$IDENTIFY"; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done

WL=$(mktemp -d /tmp/wl_grab.XXXXXX)
SWAY_PID=
SERVER_PID=
stop_all() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  if [ -n "$SWAY_PID" ]; then
    # swaybg and any other helper sway started, then sway itself.
    for child in $(pgrep -P "$SWAY_PID" || true); do kill "$child" 2>/dev/null || true; done
    kill "$SWAY_PID" 2>/dev/null || true
    wait "$SWAY_PID" 2>/dev/null || true
  fi
  rm -rf "$WL"
}
trap stop_all EXIT

log() { echo "--- $*"; }
fail() {
  echo "FAIL: $*" >&2
  [ -f "$WL/sway.log" ] && tail -n 20 "$WL/sway.log" >&2
  exit 1
}

# Absolute error of two pictures: the number of differing pixels, or a message when they cannot
# be compared (different sizes, say).
pixels_differing() { "$COMPARE" -metric AE "$1" "$2" null: 2>&1 >/dev/null || true; }

picture_size() { "$IDENTIFY" -format '%wx%h' "$1"; }

# 8-bit RGB noise (ImageMagick's default depth for noise is 16, which the screen cannot show).
noise_png() { "$CONVERT" -size "$1" -seed "$2" xc:gray +noise Random -alpha off -depth 8 -define png:color-type=2 "$3"; }

# Polls grim until the output shows the expected picture.
wait_for_background() {
  local output=$1 expected=$2 shot=$WL/shown.png
  for _ in $(seq 100); do
    if grim -o "$output" "$shot" 2>/dev/null && [ "$(pixels_differing "$expected" "$shot")" = 0 ]; then
      return 0
    fi
    sleep 0.1
  done
  fail "$output never showed $(basename "$expected") (last difference: $(pixels_differing "$expected" "$shot"))"
}

check_picture() {
  local expected=$1 size=$2 got=$3 differing
  [ "$(picture_size "$got")" = "$size" ] || fail "grab is $(picture_size "$got"), want $size"
  differing=$(pixels_differing "$expected" "$got")
  [ "$differing" = 0 ] || fail "grab differs from $(basename "$expected") in $differing pixels"
}

# Asks the resident grabber for one picture; its answer line lands in $answer.
answer=
resident_grab() {
  echo "$1" >&3
  read -r -t 10 answer <&4 || fail "the resident grabber did not answer within 10 s"
}

# Grabs through a fresh process and through the resident one, and compares both.
check_grab() {
  local expected=$1 size=$2
  "$GRAB" "$WL/grab.png" "${3:-1}" || fail "grab_check failed"
  check_picture "$expected" "$size" "$WL/grab.png"
  resident_grab "$WL/resident.png"
  [ "$answer" = "ok $size" ] || fail "resident grab: $answer"
  check_picture "$expected" "$size" "$WL/resident.png"
}

noise_png 1920x1080 42 "$WL/first.png"
noise_png 1280x720 7 "$WL/second.png"

mkdir -p "$WL/home" "$WL/run"
chmod 700 "$WL/run"
cat >"$WL/sway.conf" <<EOF
output HEADLESS-1 mode 1920x1080 position 0 0 bg $WL/first.png fill
default_border none
seat seat0 hide_cursor 100
xwayland disable
EOF

log "starting headless sway"
# sway refuses to run as root; in a user namespace it is user 1000 and still owns root's files.
unshare --user --map-user=1000 --map-group=1000 \
  env -i PATH=/usr/bin:/bin HOME="$WL/home" XDG_RUNTIME_DIR="$WL/run" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman \
  sway -c "$WL/sway.conf" >"$WL/sway.log" 2>&1 &
SWAY_PID=$!

socket=
for _ in $(seq 100); do
  socket=$(find "$WL/run" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n1)
  ipc=$(find "$WL/run" -maxdepth 1 -type s -name 'sway-ipc.*.sock' | head -n1)
  [ -n "$socket" ] && [ -n "$ipc" ] && break
  kill -0 "$SWAY_PID" 2>/dev/null || fail "sway ended at start"
  sleep 0.05
done
[ -n "$socket" ] && [ -n "$ipc" ] || fail "sway made no sockets"
export XDG_RUNTIME_DIR=$WL/run WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc

mkfifo "$WL/requests" "$WL/answers"
"$GRAB" --serve <"$WL/requests" >"$WL/answers" &
SERVER_PID=$!
exec 3>"$WL/requests" 4<"$WL/answers"

log "one monitor, 1920x1080"
wait_for_background HEADLESS-1 "$WL/first.png"
check_grab "$WL/first.png" 1920x1080 5

log "a picture still held keeps its pixels while the screen changes and later grabs run"
resident_grab "hold $WL/held.png"
[ "$answer" = "ok 1920x1080" ] || fail "grab to hold: $answer"
noise_png 1920x1080 43 "$WL/changed.png"
swaymsg -q output HEADLESS-1 bg "$WL/changed.png" fill
wait_for_background HEADLESS-1 "$WL/changed.png"
check_grab "$WL/changed.png" 1920x1080 2
resident_grab "held $WL/held-after.png"
check_picture "$WL/first.png" 1920x1080 "$WL/held-after.png"
swaymsg -q output HEADLESS-1 bg "$WL/first.png" fill
wait_for_background HEADLESS-1 "$WL/first.png"
check_grab "$WL/first.png" 1920x1080

log "a second monitor at 1920,0, 1280x720: 3200x1080 with black below it"
swaymsg -q create_output
swaymsg -q output HEADLESS-2 mode 1280x720 position 1920 0 bg "$WL/second.png" fill
wait_for_background HEADLESS-2 "$WL/second.png"
"$CONVERT" -size 3200x1080 xc:black "$WL/first.png" -geometry +0+0 -composite \
  "$WL/second.png" -geometry +1920+0 -composite -depth 8 -define png:color-type=2 "$WL/two.png"
check_grab "$WL/two.png" 3200x1080

log "the second monitor turned and mirrored: its part of the grab equals grim's picture of it"
for transform in 90 180 270 flipped flipped-90 flipped-180 flipped-270; do
  case $transform in *90 | *270) part=720x1280 whole=2640x1280 ;; *) part=1280x720 whole=3200x1080 ;; esac
  swaymsg -q output HEADLESS-2 transform "$transform"
  # The background is redrawn for the new shape a moment later: retry until both agree.
  differing=
  for _ in $(seq 20); do
    grim -o HEADLESS-2 "$WL/shown.png"
    if [ "$(picture_size "$WL/shown.png")" = "$part" ]; then
      resident_grab "$WL/resident.png"
      [ "$answer" = "ok $whole" ] || fail "transform $transform, resident grab: $answer"
      "$CONVERT" "$WL/resident.png" -crop "$part+1920+0" +repage "$WL/part.png"
      differing=$(pixels_differing "$WL/shown.png" "$WL/part.png")
      [ "$differing" = 0 ] && break
    fi
    sleep 0.2
  done
  [ "$differing" = 0 ] || fail "transform $transform: the grab differs from grim's in $differing pixels"
done
swaymsg -q output HEADLESS-2 transform normal
wait_for_background HEADLESS-2 "$WL/second.png"

log "the first at scale 2 (960x540 logical), the second beside it at 960,0 enlarged twice"
swaymsg -q output HEADLESS-1 scale 2
swaymsg -q output HEADLESS-2 position 960 0
wait_for_background HEADLESS-1 "$WL/first.png"
wait_for_background HEADLESS-2 "$WL/second.png"
"$CONVERT" -size 4480x1440 xc:black "$WL/first.png" -geometry +0+0 -composite \
  \( "$WL/second.png" -sample 200% \) -geometry +1920+0 -composite -depth 8 -define png:color-type=2 \
  "$WL/mixed.png"
check_grab "$WL/mixed.png" 4480x1440

log "sway stops answering: the resident grabber gives up after about 2 s, then works again"
kill -STOP "$SWAY_PID"
started=$(date +%s%N)
resident_grab "$WL/stopped.png"
took_ms=$((($(date +%s%N) - started) / 1000000))
kill -CONT "$SWAY_PID"
echo "$answer (after $took_ms ms)"
case $answer in
  "error: 画面を取り込めません: the Wayland compositor did not send "*) ;;
  *) fail "with sway stopped the resident grabber answered: $answer" ;;
esac
[ "$took_ms" -ge 1500 ] && [ "$took_ms" -lt 5000 ] || fail "the wait ended after $took_ms ms"
resident_grab "$WL/resident.png"
[ "$answer" = "ok 4480x1440" ] || fail "resident grab after sway went on: $answer"
check_picture "$WL/mixed.png" 4480x1440 "$WL/resident.png"

log "sway goes away: the resident grabber reports it at once"
for child in $(pgrep -P "$SWAY_PID" || true); do kill "$child" 2>/dev/null || true; done
kill "$SWAY_PID"
wait "$SWAY_PID" 2>/dev/null || true
SWAY_PID=
started=$(date +%s%N)
resident_grab "$WL/after.png"
took_ms=$((($(date +%s%N) - started) / 1000000))
echo "$answer"
case $answer in
  "error: 画面を取り込めません: "*) ;;
  *) fail "after sway ended the resident grabber answered: $answer" ;;
esac
[ "$took_ms" -lt 3000 ] || fail "the error took $took_ms ms"
[ ! -e "$WL/after.png" ] || fail "a picture was written after sway ended"
# The end of its requests ends the resident grabber cleanly (a sanitizer build checks for leaks here).
exec 3>&-
status=0
wait "$SERVER_PID" || status=$?
SERVER_PID=
[ "$status" = 0 ] || fail "the resident grabber ended with status $status"

log "no Wayland display: a clear refusal, no hang"
out=$(WAYLAND_DISPLAY=no-such-display timeout 10 "$GRAB" "$WL/none.png" 2>&1) && fail "grab_check succeeded without a display"
[ "$out" = "no Wayland display with wlr-screencopy" ] || fail "unexpected answer without a display: $out"

echo "PASS"
