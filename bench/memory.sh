#!/usr/bin/env bash
# Wake-ups while idle, then resident memory and open descriptors of the running program over many
# full-desktop captures.
#   bench/memory.sh [captures] [WxH] [png|jpg]   (defaults: 200 3840x2160 png)
set -euo pipefail
COUNT=${1:-200} SIZE=${2:-3840x2160} FORMAT=${3:-png}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/common.sh"
install_missing xvfb xdotool x11-utils imagemagick inotify-tools strace
source "$ROOT/tests/e2e/lib.sh"
source "$ROOT/bench/hot_key.sh"

w=${SIZE%x*} h=${SIZE#*x}
fmt=0; [ "$FORMAT" = jpg ] && fmt=1
e2e_setup "$SIZE"
"$ROOT/build/bench/make_desktop" "$w" "$h" "$E2E_TMP/desktop.png"
display -window root "$E2E_TMP/desktop.png" 2>/dev/null || true
e2e_settings "Folder=$E2E_PICS" X=0 Y=0 W="$w" H="$h" Key1Number=10 Key1AddNumber=0 PNGorJPGNumber=$fmt
e2e_start_program
rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$E2E_PID/status"; }
fds() { find "/proc/$E2E_PID/fd" -mindepth 1 | wc -l; }

capture() {
  hot_key_capture
  rm -f "$LAST_PICTURE"
}

sleep 1
# Every wake-up of an idle event loop shows as a poll or read; none should come in 10 s.
wakeups=$(timeout 10 strace -f -c -e trace=poll,ppoll,select,pselect6,epoll_wait,read,recvmsg -p "$E2E_PID" 2>&1 |
  awk '$NF ~ /^(poll|ppoll|select|pselect6|epoll_wait|read|recvmsg)$/ { n += $4 } END { print n + 0 }') || true
echo "idle for 10 s with the window open: $wakeups wake-up system calls"
echo "before any capture: RSS $(rss_mb) MB, $(fds) descriptors"
hot_key_start
capture
first=$(rss_mb)
echo "after the first:    RSS $first MB, $(fds) descriptors"
for i in $(seq 2 "$COUNT"); do
  capture
  [ $((i % 50)) -eq 0 ] && printf "%-20sRSS %s MB, %s descriptors\n" "after $i:" "$(rss_mb)" "$(fds)"
done
last=$(rss_mb)
echo "growth after $COUNT captures: $(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.1f", b - a }') MB"
hot_key_stop
e2e_stop_program
