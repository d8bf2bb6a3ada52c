# Shared by the portal tests: messages, processes written down with their start times and
# stopped by pid (D-Bus-activated ones included), waits with a limit, and pixel comparison.
# Source it; the caller sets PIDS (the file processes are written to) and, in a D-Bus session,
# DAEMON_PID.
# shellcheck shell=bash

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
log() { echo "-- $*"; }
now_ms() { date +%s%3N; }

# Each started process is written down with its start time, so that a pid reused by the system
# after ours ended is never killed.
start_time() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20; }
remember() {
  local st
  st=$(start_time "$1") && [ -n "$st" ] && echo "$1 $st $2" >>"$PIDS"
  return 0
}
stop_remembered() {  # stop_remembered [FILE]
  local file=${1:-$PIDS}
  [ -f "$file" ] || return 0
  local pid st name alive=()
  while read -r pid st name; do
    [ "$(start_time "$pid")" = "$st" ] || continue
    kill -TERM "$pid" 2>/dev/null && alive+=("$pid $st")
  done < <(tac "$file")
  local entry
  for _ in $(seq 60); do
    local left=()
    for entry in "${alive[@]}"; do
      [ "$(start_time "${entry% *}")" = "${entry#* }" ] && left+=("$entry")
    done
    alive=("${left[@]}")
    [ ${#alive[@]} -eq 0 ] && return 0
    sleep 0.05
  done
  for entry in "${alive[@]}"; do
    [ "$(start_time "${entry% *}")" = "${entry#* }" ] && kill -KILL "${entry% *}" 2>/dev/null
  done
  return 0
}

# Every process on this private bus is one of ours, D-Bus-activated ones included; they outlive
# the bus, so they are written down while it still answers.
remember_bus_clients() {
  local pid
  for pid in $(busctl --user list --unique --no-legend 2>/dev/null | awk '$2 ~ /^[0-9]+$/ {print $2}' | sort -u); do
    [ "$pid" = "$$" ] || [ "$pid" = "$DAEMON_PID" ] && continue
    grep -q "^$pid " "$PIDS" 2>/dev/null || remember "$pid" "$(cat "/proc/$pid/comm" 2>/dev/null || echo '?')"
  done
}

still_running() {  # still_running FILE: those written down in FILE that still run
  local pid st name
  while read -r pid st name; do
    [ "$(start_time "$pid")" != "$st" ] || echo "$pid $name"
  done <"$1"
}
nothing_left() { [ -z "$(still_running "$1")" ]; }

wait_for() {  # wait_for SECONDS WHAT COMMAND...
  local seconds=$1 what=$2
  shift 2
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || fail "$what did not come within $seconds s"
    sleep 0.02
  done
}
on_bus() { busctl --user status "$1"; }

same_pixels() {  # same_pixels A B [WHAT]
  local ae
  ae=$(/usr/bin/compare -metric AE "$1" "$2" null: 2>&1) || true
  [ "$ae" = "0" ] || fail "${3:-$2} differs from $1: $ae pixels"
}
size_of() { /usr/bin/identify -format '%wx%h' "$1"; }

# run_session COMMAND...: a D-Bus session in the background, written down and waited for, so that
# a TERM to the test stops everything at once rather than after the session.
run_session() {
  "$@" &
  local pid=$!
  remember $pid session
  wait $pid
}

# write_fake_bus_config FILE DIR: a session bus with no activatable services, listening in DIR,
# so that the real portal cannot start in a fake's place.
write_fake_bus_config() {
  cat >"$1" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}
