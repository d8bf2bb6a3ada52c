#!/usr/bin/env bash
# Times Kasumiro's hot-key capture against other screenshot tools on the same virtual screen.
# For each case, runs Kasumiro and each peer in turn (A B A B ...), takes medians and the
# median of the pair ratios, and checks that every picture equals the screen.
#   bench/compare.sh [pairs] [sizes...]   (defaults: 9 pairs, 1920x1080 and 3840x2160; needs
#   build/kasumiro and build/bench/make_desktop; the 800x600 case runs with 3840x2160).
#   HOT_KEY_NEW_XDOTOOL=1 counts a new xdotool process in every press (see bench/hot_key.sh).
#   bench/compare.sh --wayland [runs] [sizes...]: the same against grim on a headless sway
#   (bench/compare_wayland.sh).
set -euo pipefail
[ "${1:-}" = --wayland ] && exec "$(dirname "$0")/compare_wayland.sh" "${@:2}"
PAIRS=${1:-9}
SIZES=("${@:2}")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1920x1080 3840x2160)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/common.sh"
install_missing xvfb xdotool x11-utils imagemagick scrot maim inotify-tools
source "$ROOT/tests/e2e/lib.sh"

source "$ROOT/bench/hot_key.sh"  # span_us, median

# Microseconds of a peer's whole run; the argument @OUT@ becomes $PEER_OUT.
time_peer() {
  local args=() a t0 t1
  for a in "$@"; do [ "$a" = @OUT@ ] && args+=("$PEER_OUT") || args+=("$a"); done
  t0=$EPOCHREALTIME
  "${args[@]}" >/dev/null 2>&1
  t1=$EPOCHREALTIME
  span_us "$t0" "$t1"
}

# run_case NAME WxH RANGE(WxH+X+Y) FORMAT(png|jpg) PEER-COMMAND... (the peer writes to $PEER_OUT)
run_case() {
  local name=$1 size=$2 range=$3 format=$4; shift 4
  local w=${size%x*} h=${size#*x}
  local rw=${range%%x*} rest=${range#*x}
  local rh=${rest%%+*} offs=${rest#*+}
  local rx=${offs%%+*} ry=${offs#*+}
  e2e_setup "$size"
  "$ROOT/build/bench/make_desktop" "$w" "$h" "$E2E_TMP/desktop.png"
  display -window root "$E2E_TMP/desktop.png" 2>/dev/null || true
  e2e_crop "$E2E_TMP/desktop.png" "$range" "$E2E_TMP/expected.png"
  local fmt=0; [ "$format" = jpg ] && fmt=1
  e2e_settings "Folder=$E2E_PICS" X="$rx" Y="$ry" W="$rw" H="$rh" Key1Number=10 Key1AddNumber=0 PNGorJPGNumber=$fmt
  e2e_start_program
  # The window would cover the range: minimise it, as a user capturing the desktop would.
  xdotool windowunmap --sync "$E2E_WID"
  sleep 0.5
  hot_key_start
  hot_key_capture  # warm-up
  rm -f "$E2E_PICS"/*
  local ours=() peers=() ratios=() i us ps
  for i in $(seq "$PAIRS"); do
    hot_key_capture
    us=$LAST_US
    [ "$format" = png ] && e2e_same_pixels "$LAST_PICTURE" "$E2E_TMP/expected.png"
    ours_size=$(stat -c %s "$LAST_PICTURE")
    rm -f "$E2E_PICS"/*
    PEER_OUT=$E2E_TMP/peer.$format
    rm -f "$PEER_OUT"
    ps=$(time_peer "$@")
    [ "$format" = png ] && e2e_same_pixels "$PEER_OUT" "$E2E_TMP/expected.png"
    peer_size=$(stat -c %s "$PEER_OUT")
    ours+=("$us") peers+=("$ps")
    ratios+=("$(awk -v a="$us" -v b="$ps" 'BEGIN { printf "%.4f", a / b }')")
  done
  hot_key_stop
  e2e_stop_program
  e2e_teardown
  local mo mp mr
  mo=$(printf '%s\n' "${ours[@]}" | median)
  mp=$(printf '%s\n' "${peers[@]}" | median)
  mr=$(printf '%s\n' "${ratios[@]}" | median)
  local peer="$*"
  printf '| %s | `%s` | %.1f | %.1f | %.2f | %d | %d |\n' "$name" "${peer/ @OUT@/}" \
    "$(awk -v v="$mo" 'BEGIN { print v / 1000 }')" "$(awk -v v="$mp" 'BEGIN { print v / 1000 }')" "$mr" \
    "$ours_size" "$peer_size"
}

echo "| case | peer | Kasumiro ms (median) | peer ms (median) | ratio (median of pairs) | Kasumiro bytes | peer bytes |"
echo "|---|---|---|---|---|---|---|"
for size in "${SIZES[@]}"; do
  w=${size%x*} h=${size#*x}
  full="${w}x${h}+0+0"
  run_case "full $size PNG" "$size" "$full" png scrot -o -q 25 @OUT@
  run_case "full $size PNG" "$size" "$full" png maim -u -m 8 @OUT@
  run_case "full $size PNG" "$size" "$full" png import -window root -quality 75 @OUT@
  run_case "full $size JPEG q90" "$size" "$full" jpg scrot -o -q 90 @OUT@
done
[[ " ${SIZES[*]} " == *" 3840x2160 "* ]] && run_case "800x600 of 3840x2160 PNG" 3840x2160 800x600+1200+700 png scrot -o -q 25 -a 1200,700,800,600 @OUT@
