#!/usr/bin/env bash
# The program killed with -9 at random moments, again and again, while the timer captures the
# whole screen every second and while a check box is toggled over and over (each toggle rewrites
# a settings file made large on purpose, so a kill often lands inside a write). Afterwards every
# listed picture decodes whole, no temporary file is listed, and the settings file parses with
# every key it had; each start removes the temporary files that killed copies left.
# E2E_KILLS (default 30) and E2E_SEED set the loop.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

kills=${E2E_KILLS:-30}
RANDOM=${E2E_SEED:-4242}
e2e_setup 1280x800
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800

# Seconds mode, entry "1": a capture every second. 20,000 keys of our own make each rewrite of
# the settings file about 400 KB (near the largest file the program reads), written and synced whole.
own_count=20000
own_keys=()
for i in $(seq 0 $((own_count - 1))); do own_keys+=("Mine$i=value $i"); done
e2e_settings "Folder=$E2E_PICS" X=0 Y=0 W=1280 H=800 TimerEnabled=1 TimerNumber=0 blTimerSecMode=1 \
  ToClipboard1Enabled=0 "${own_keys[@]}"
expected_keys=(Folder X Y W H TimerEnabled TimerNumber blTimerSecMode ToClipboard1Enabled Mine0 Mine10000 Mine19999)

check_settings() {
  local when=$1 k
  [ -f "$E2E_SETTINGS" ] || e2e_fail "$when: the settings file is gone"
  [ "$(head -c 3 "$E2E_SETTINGS" | od -An -tx1 | tr -d ' ')" = efbbbf ] || e2e_fail "$when: no BOM"
  [ "$(tail -c 4 "$E2E_SETTINGS" | od -An -tx1 | tr -d ' ')" = 0d0a0d0a ] || e2e_fail "$when: the file is cut short"
  [ "$(grep -c '^Mine[0-9]*=value [0-9]*'$'\r''$' "$E2E_SETTINGS")" = "$own_count" ] || e2e_fail "$when: keys of our own were lost"
  for k in "${expected_keys[@]}"; do
    grep -q "^$k=" "$E2E_SETTINGS" || e2e_fail "$when: key $k is missing"
  done
  grep -q $'^Folder='"$E2E_PICS"$'\r$' "$E2E_SETTINGS" || e2e_fail "$when: Folder changed"
}

check_pictures() {
  local when=$1 f
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    case $(basename "$f") in .kasumiro-*) e2e_fail "$when: a temporary file is listed: $f" ;; esac
    [ "$(identify -regard-warnings -format '%wx%h' "$f" 2>"$E2E_TMP/identify.err")" = 1280x800 ] ||
      e2e_fail "$when: $f does not decode whole: $(cat "$E2E_TMP/identify.err")"
  done < <(e2e_pictures)
}

clicker=
stop_clicker() {
  [ -n "$clicker" ] || return 0
  kill "$clicker" 2>/dev/null || true
  wait "$clicker" 2>/dev/null || true
  clicker=
}

# Temporary files left by writers that are gone; pictures are written unnamed, so only the
# settings file's writes can leave one.
# The running copy's own (named after its process id) may be in the middle of a write.
leftovers() {
  find "$E2E_PICS" "$(dirname "$E2E_APP")" -maxdepth 1 -name '.kasumiro-*.part' ! -name ".kasumiro-${E2E_PID:-none}-*" |
    wc -l
}

# As an older kill would have left them: the first start must remove these too.
gone=$(sh -c 'echo $$')
touch "$E2E_PICS/.kasumiro-$gone-Ab12Cd.part" "$(dirname "$E2E_APP")/.kasumiro-$gone-Ab12Cd.part"

e2e_log "$kills kills with -9 (seed ${E2E_SEED:-4242})"
left_by_kills=0
for i in $(seq "$kills"); do
  e2e_start_program
  [ "$(leftovers)" = 0 ] || e2e_fail "start $i left the temporary files of killed copies: $(leftovers)"
  if ((i % 2 == 0)); then
    # Every other round also rewrites the settings over and over: a click gives the check box
    # the focus, then the space bar toggles it as fast as the program takes keys.
    e2e_click_control cb_Key1_ToClipboard
    (xdotool key --delay 10 --repeat 1000 space >/dev/null 2>&1 || true) &
    clicker=$!
  fi
  # Between 0.3 and 2.8 s: before, during and after the first captures of this run.
  sleep "$(printf '0.%03d' $((RANDOM % 1000)))"
  sleep $((RANDOM % 3 == 0 ? 0 : RANDOM % 2))
  kill -9 "$E2E_PID"
  wait "$E2E_PID" 2>/dev/null || true
  E2E_PID=
  stop_clicker
  check_settings "after kill $i"
  check_pictures "after kill $i"
  left_by_kills=$((left_by_kills + $(leftovers)))
done

pictures=$(e2e_pictures | wc -l)
e2e_log "$pictures pictures taken, $left_by_kills hidden temporary file(s) left by kills inside a write"
[ "$pictures" -gt 0 ] || e2e_fail "no picture was taken at all"

e2e_log "the next start runs on the stored settings and captures again"
before=$pictures
e2e_start_program
for _ in $(seq 100); do
  [ "$(e2e_pictures | wc -l)" -gt "$before" ] && break
  sleep 0.05
done
[ "$(e2e_pictures | wc -l)" -gt "$before" ] || e2e_fail "no capture after the restart"
[ "$(leftovers)" = 0 ] || e2e_fail "the last start left temporary files of killed copies: $(leftovers)"
e2e_stop_program
check_settings "after the last run"
check_pictures "after the last run"
echo "e2e_kill_during_write: 1 passed, 0 failed ($kills kills, $pictures pictures, $left_by_kills temporary files left by kills, all removed at the next start)"
