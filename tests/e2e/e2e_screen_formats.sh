#!/usr/bin/env bash
# Captures on X screens of 16 and 30 bits a pixel and of 24 bits, locally and over TCP: the fixed
# range and the per-shot overlay (its frozen picture on screen and the rectangle cut from it) give
# the screen's colours as import reads them, each at its nearest 8-bit level. The kept shared
# segment is a memfd on a local connection; over TCP no descriptor is passed (and the server lends no
# shared memory to a remote client, so the plain path reads the screen).
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1

if [ "${2:-}" != --one ]; then
  for screen in "16 local" "30 local" "24 local" "24 tcp"; do
    read -r depth transport <<<"$screen"
    echo "== ${depth}-bit screen, $transport connection"
    E2E_DEPTH=$depth E2E_TCP=$([ "$transport" = tcp ] && echo 1 || true) bash "$0" "${E2E_PROGRAM:-}" --one ||
      { echo "FAIL: ${depth}-bit screen, $transport connection" >&2; exit 1; }
  done
  echo "e2e_screen_formats: 4 passed, 0 failed"
  exit 0
fi

source "$(dirname "$0")/lib.sh"
e2e_setup 1280x800
[ "$(xdpyinfo | awk '/depth of root window/ { print $5; exit }')" = "${E2E_DEPTH:-24}" ] || e2e_fail "the screen is not ${E2E_DEPTH:-24} bits"
# A noisy desktop, held by the screen at its own depth. The reference is the colour of each pixel as
# import reads it in 16 bits a channel (a linear scale of the levels), taken to the nearest 8-bit
# level; -depth 8 alone would cut the fraction off.
convert -seed 7 -size 1280x800 xc:gray +noise Random -depth 8 "PNG24:$E2E_TMP/noise.png"
display -window root "$E2E_TMP/noise.png" 2>/dev/null || true
import -window root "PNG48:$E2E_TMP/desktop16.png"
convert "$E2E_TMP/desktop16.png" -evaluate add 128 -depth 8 "PNG24:$E2E_TMP/desktop.png"
e2e_settings "Folder=$E2E_PICS" X=700 Y=40 W=400 H=300
e2e_start_program

e2e_log "the fixed range"
e2e_click_control btn_ShotRect
e2e_wait_for_pictures 1
e2e_crop "$E2E_TMP/desktop.png" 400x300+700+40 "$E2E_TMP/fixed.png"
e2e_same_pixels "$(e2e_pictures | head -n1)" "$E2E_TMP/fixed.png"

e2e_log "the per-shot overlay shows the frozen desktop (the window hidden first) as it was, and cuts from it"
sleep 1  # the window back from the first capture
e2e_click_control btn_Capture
sleep 0.5
xdotool mousemove 1270 10
# Over TCP the window goes and the overlay comes more slowly: look again for up to 10 s.
for _ in $(seq 20); do
  sleep 0.5
  import -window root "PNG48:$E2E_TMP/overlay16.png"
  convert "$E2E_TMP/overlay16.png" -evaluate add 128 -depth 8 "PNG24:$E2E_TMP/overlay.png"
  [ "$(compare -metric AE "$E2E_TMP/overlay.png" "$E2E_TMP/desktop.png" null: 2>&1)" = 0 ] && break
done
e2e_same_pixels "$E2E_TMP/overlay.png" "$E2E_TMP/desktop.png"
xdotool mousemove 900 500 click 1
sleep 0.2
xdotool mousemove 1200 700 click 1
e2e_wait_for_pictures 2
e2e_crop "$E2E_TMP/desktop.png" 300x200+900+500 "$E2E_TMP/per-shot.png"
e2e_same_pixels "$(e2e_pictures | grep 毎回範囲)" "$E2E_TMP/per-shot.png"

e2e_log "the kept segment"
memfd=$(grep -c 'memfd:kasumiro-screen' "/proc/$E2E_PID/maps" || true)
sysv=$(ipcs -m -p | awk -v pid="$E2E_PID" '$3 == pid' | wc -l)
if [ -n "${E2E_TCP:-}" ]; then
  # The server lends no shared memory to a client it cannot see is local: plain GetImage.
  [ "$memfd" = 0 ] && [ "$sysv" = 0 ] || e2e_fail "over TCP: $memfd memfd mappings, $sysv System V segments"
else
  [ "$memfd" = 1 ] && [ "$sysv" = 0 ] || e2e_fail "locally: $memfd memfd mappings, $sysv System V segments"
fi
e2e_stop_program
