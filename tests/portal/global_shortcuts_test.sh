#!/usr/bin/env bash
# Global shortcuts through the GlobalShortcuts portal on a real desktop: inside a private D-Bus
# session, kwin_wayland --virtual (which also serves kglobalaccel) and xdg-desktop-portal with
# the KDE backend bind shortcuts_check's keys, and real key presses through KWin's fake input
# (kwin_fake_keys) activate them. A second session puts fake_shortcuts_portal.py in the portal's
# place for refusals, silence and a session the desktop ends. A third runs the program itself on
# KWin: its chords bound through the KDE portal, its grab through the test's own Screenshot
# backend (fake_screenshot_backend.py), F9 saving the fixed range and Ctrl+F9 opening the overlay.
#   global_shortcuts_test.sh PATH/TO/shortcuts_check PATH/TO/kwin_fake_keys PATH/TO/kasumiro
# SHORTCUTS_TEST_SESSIONS="kwin fake program" (the default) picks sessions; KEEP_PORTAL_TEST=1
# keeps the temporary folder with the logs.
# Exits 77 (skipped) when kwin_wayland or xdg-desktop-portal-kde is not installed.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KEY_LEFTCTRL=29 KEY_F9=67 KEY_ESC=1  # linux/input-event-codes.h
# KWin's virtual output, and the fixed range the program is given (odd numbers, off the origin).
SCREEN_W=1280 SCREEN_H=800
RANGE_X=37 RANGE_Y=52 RANGE_W=411 RANGE_H=277
BACKEND=org.freedesktop.impl.portal.desktop.kasumirotest

source "$HERE/session_lib.sh"

# poll SECONDS COMMAND...: as wait_for, but says only whether it came, for a message of its own.
poll() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.02
  done
}

# The session's dbus-daemon and this script: not stopped here (dbus-run-session ends the daemon),
# only by the outer run if the session is cut short.
note_daemon() {
  DAEMON_PID=$(pgrep -P "$PPID" -x dbus-daemon || true)
  [ -z "$DAEMON_PID" ] || PIDS=$T/pids-outer remember "$DAEMON_PID" dbus-daemon
  PIDS=$T/pids-outer remember $$ session-script
  trap 'remember_bus_clients; stop_remembered' EXIT
}

# ---- the checker, fed through a FIFO and read through its files ----

# start_check NAME [ARGS...]: sets OUT (its stdout file), ERR (stderr, each line after the
# wall-clock ms) and CHECK_IN (a descriptor writing to its stdin).
start_check() {
  local name=$1
  shift
  OUT=$T/$name.out ERR=$T/$name.err
  rm -f "$T/$name.in"
  mkfifo "$T/$name.in"
  # Read-write, so that opening never waits and the checker never sees the end of its input.
  exec {CHECK_IN}<>"$T/$name.in"
  "$CHECK" "$@" <"$T/$name.in" >"$OUT" 2>"$ERR" &
  CHECK_PID=$!
  remember $CHECK_PID "checker-$name"
}
stop_check() {
  kill -TERM "$CHECK_PID" 2>/dev/null || true
  wait "$CHECK_PID" 2>/dev/null || true
  exec {CHECK_IN}>&-
}
lines_like() { grep -c -- "$1" "$OUT" || true; }
has_line() { grep -qxF -- "$1" "$OUT"; }
# The checker's wall-clock ms of the first stderr line equal to TEXT after its stamp.
stamp_of() { awk -v want="$1" '{ms = $1; sub(/^[0-9]+ /, "")} $0 == want {print ms; exit}' "$ERR"; }
wait_line() {  # wait_line SECONDS LINE
  wait_for "$1" "'$2' from the checker (it printed: $(tr '\n' '|' <"$OUT"))" has_line "$2"
}
# Exactly these activation lines so far, in this order.
expect_activations() {
  local got
  got=$(grep '^activated ' "$OUT" | tr '\n' '|' || true)
  [ "$got" = "$1" ] || fail "activations: '$got', want '$1'"
}

# ---- inside the D-Bus session with KWin and the real portal ----

# type_keys NAME COMMAND: one command to the fake keyboard, back once KWin has taken it.
type_keys() {
  local answer
  echo "$2" >&"${KEYS[1]}"
  read -r -t 10 -u "${KEYS[0]}" answer || fail "$1: the fake keyboard did not answer"
  [ "$answer" = ok ] || fail "$1: the fake keyboard said '$answer'"
}

# press NAME COMMAND ID N: one command to the fake keyboard, after which ID must be activated
# for the N-th time; sets KEY_MS, the ms from the command to that activation.
press() {
  local name=$1 command=$2 id=$3 t0 at
  t0=$(now_ms)
  type_keys "$name" "$command"
  wait_for 10 "activated $id after $name (the checker printed: $(tr '\n' '|' <"$OUT"))" \
    sh -c "[ \$(grep -c '^activated $id\$' '$OUT') -ge $4 ]"
  at=$(awk -v want="activated $id" -v n="$4" '{ms = $1; sub(/^[0-9]+ /, "")} $0 == want && ++k == n {print ms; exit}' "$ERR")
  KEY_MS=$((at - t0))
}

# KWin's virtual session, with kglobalaccel inside; the portal and the fake keyboard come after.
start_kwin() {
  export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_FULL_SESSION=true QT_QPA_PLATFORM=wayland \
    KWIN_COMPOSE=Q KWIN_WAYLAND_NO_PERMISSION_CHECKS=1
  # The copy has no file capability, which these machines cannot grant; KWin looks for its own
  # platform plugin by its file name, so the name stays.
  "$T/kwinbin/kwin_wayland" --virtual --width "$SCREEN_W" --height "$SCREEN_H" --socket wayland-kde >"$T/$SESSION-kwin.log" 2>&1 &
  remember $! kwin_wayland
  wait_for 30 "KWin's socket" test -S "$XDG_RUNTIME_DIR/wayland-kde"
  export WAYLAND_DISPLAY=wayland-kde
  wait_for 30 "kglobalaccel in KWin" on_bus org.kde.kglobalaccel
  dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_RUNTIME_DIR XDG_SESSION_TYPE \
    QT_QPA_PLATFORM KDE_FULL_SESSION HOME XDG_CONFIG_HOME XDG_DATA_HOME PATH
}
start_portal() {  # start_portal PORTALS_DIR
  XDG_DESKTOP_PORTAL_DIR=$1 /usr/libexec/xdg-desktop-portal -v >"$T/$SESSION-xdp.log" 2>&1 &
  remember $! xdg-desktop-portal
  wait_for 30 "xdg-desktop-portal" on_bus org.freedesktop.portal.Desktop
}
start_keyboard() {
  coproc KEYS { "$FAKE_KEYS" 2>"$T/$SESSION-keys.err"; }
  remember "$KEYS_PID" kwin_fake_keys
  local ready
  read -r -t 10 -u "${KEYS[0]}" ready || fail "the fake keyboard did not start: $(cat "$T/$SESSION-keys.err")"
  [ "$ready" = ready ] || fail "the fake keyboard said '$ready'"
}

kwin_session() {
  note_daemon
  start_kwin
  start_portal "$T/portals"  # only the KDE backend
  start_keyboard

  QT_QPA_PLATFORM=offscreen start_check kwin
  wait_line 30 "bound capture-fixed F9"
  wait_line 10 "bound capture-region Ctrl+F9"
  remember_bus_clients
  local bind_ms
  bind_ms=$(($(stamp_of "bound capture-region Ctrl+F9") - $(stamp_of bind)))
  [ "$(lines_like '^refused')" = 0 ] || fail "KWin refused: $(grep '^refused' "$OUT")"
  log "KWin bound capture-fixed F9 and capture-region Ctrl+F9, $bind_ms ms after the bind"

  local times=()
  press F9 "key $KEY_F9" capture-fixed 1
  expect_activations "activated capture-fixed|"
  times+=("F9 $KEY_MS ms")
  press Ctrl+F9 "chord $KEY_LEFTCTRL $KEY_F9" capture-region 1
  expect_activations "activated capture-fixed|activated capture-region|"
  times+=("Ctrl+F9 $KEY_MS ms")
  press "F9 again" "key $KEY_F9" capture-fixed 2
  expect_activations "activated capture-fixed|activated capture-region|activated capture-fixed|"
  times+=("F9 again $KEY_MS ms")
  log "key press to activation: ${times[*]}"

  # A new set: KDE 5.27 takes shortcuts only when a session is made, so the session is made
  # again under the same name, where KDE keeps the keys it already has for our ids.
  local rebind_from
  rebind_from=$(wc -l <"$OUT")
  echo "bind capture-fixed=F9;capture-region=CTRL+F9" >&"$CHECK_IN"
  wait_for 20 "both shortcuts bound again (the checker printed: $(tr '\n' '|' <"$OUT"))" \
    sh -c "[ \$(tail -n +$((rebind_from + 1)) '$OUT' | grep -c '^bound ') -ge 2 ]"
  tail -n +$((rebind_from + 1)) "$OUT" | grep -qxF "bound capture-fixed F9" || fail "after the new bind: $(cat "$OUT")"
  [ "$(lines_like '^refused')" = 0 ] || fail "KWin refused the new set: $(grep '^refused' "$OUT")"
  press "F9 after the new set" "key $KEY_F9" capture-fixed 3
  expect_activations \
    "activated capture-fixed|activated capture-region|activated capture-fixed|activated capture-fixed|"
  log "the new set was bound and F9 still works ($KEY_MS ms)"
  remember_bus_clients
  stop_check
}

# ---- inside the D-Bus session with the fake portal ----

# Cases: name | plan lines (';' between) | checker arguments | lines that must come, in order
# (';' between) | least and most ms from the start to the last of them
FAKE_CASES=(
  "refused at creation|code 1||refused デスクトップがショートカットキーの登録を取り消しました。|0|5000"
  "failed at creation|code 2||refused デスクトップがショートカットキーを登録できませんでした。|0|5000"
  "unknown answer|code 9||refused デスクトップのショートカット機能が不明な結果 (9) を返しました。|0|5000"
  "no answer|silent||refused デスクトップのショートカット機能が 10 秒以内に応答しませんでした。|10000|13000"
  "shorter wait|ok delay=3000|--timeout-ms 1000|refused デスクトップのショートカット機能が 1 秒以内に応答しませんでした。|1000|2900"
  "refused in BindShortcuts|ok;code 1||refused デスクトップがショートカットキーの登録を取り消しました。|0|5000"
  "bound in BindShortcuts|ok;ok||bound capture-fixed F9;bound capture-region Ctrl+F9|0|5000"
  "bound at creation|ok at-create||bound capture-fixed F9;bound capture-region Ctrl+F9|0|5000"
  "newest set, bound in BindShortcuts|ok delay=500;ok|--bind capture-fixed=F9 --bind capture-fixed=SHIFT+F9;capture-region=ALT+Print|bound capture-fixed Shift+F9;bound capture-region Alt+Print|500|5000"
  "newest set, bound at creation|ok at-create delay=500;ok at-create|--bind capture-fixed=F9 --bind capture-fixed=SHIFT+F9;capture-region=ALT+Print|bound capture-fixed F9;bound capture-fixed Shift+F9;bound capture-region Alt+Print|500|5000"
  "ours activated only|ok at-create activate=capture-fixed||bound capture-fixed F9;activated capture-fixed|0|5000"
  "keys changed on the desktop|ok at-create change=capture-region:ALT+F10||bound capture-region Ctrl+F9;bound capture-region Alt+F10|0|5000"
  "ended by the desktop|ok at-create close=300||bound capture-fixed F9;refused デスクトップがショートカットキーのセッションを終了しました。|300|5000"
)

fake_session() {
  note_daemon

  log "no portal on the bus"
  start_check no-portal
  if wait "$CHECK_PID"; then fail "without a portal the checker went on"; fi
  exec {CHECK_IN}>&-
  has_line "no portal" || fail "without a portal: '$(cat "$OUT")'"

  : >"$T/plan"
  start_fake

  local entry name plan args want min_ms max_ms n=0
  for entry in "${FAKE_CASES[@]}"; do
    IFS='|' read -r name plan args want min_ms max_ms <<<"$entry"
    n=$((n + 1))
    tr ';' '\n' <<<"$plan" >"$T/plan"
    local log_from
    log_from=$(wc -l <"$T/fake.log")
    local argv=()
    [ -z "$args" ] || IFS=' ' read -r -a argv <<<"$args"
    start_check "fake$n" "${argv[@]}"
    local line last
    IFS=';' read -r -a lines <<<"$want"
    for line in "${lines[@]}"; do wait_line 20 "$line"; done
    # In the order given.
    local order
    order=$(grep -nxF -f <(printf '%s\n' "${lines[@]}") "$OUT" | cut -d: -f2- | tr '\n' ';')
    [ "$order" = "$want;" ] || fail "$name: printed '$(tr '\n' ';' <"$OUT")', want '$want' in order"
    last=$(stamp_of "${lines[-1]}")
    local took=$((last - $(stamp_of bind)))
    [ "$took" -ge "$min_ms" ] && [ "$took" -le "$max_ms" ] || fail "$name: took $took ms, want $min_ms to $max_ms"
    LOG_FROM=$log_from
    check_fake_case "$name"
    stop_check
    log "$name: ok in $took ms"
  done
  [ ! -s "$T/fake.err" ] || fail "the fake portal reported: $(cat "$T/fake.err")"
  ! grep -q '^error' "$T/fake.log" || fail "the fake portal logged: $(grep '^error' "$T/fake.log")"

  # The portal leaves the bus: while it is asked, and while our session is bound. Either is
  # reported once and at once, not after the 10 s wait.
  local gone="refused デスクトップのショートカット機能が終了しました。" when plan_line
  for when in "while asked|silent" "after binding|ok at-create"; do
    IFS='|' read -r name plan_line <<<"$when"
    echo "$plan_line" >"$T/plan"
    start_check "gone-${name// /_}"
    wait_for 10 "the call" sh -c "[ -z \"\$(cat '$T/plan')\" ]"
    [ "$name" = "while asked" ] || wait_line 10 "bound capture-fixed F9"
    local t0
    t0=$(now_ms)
    stop_fake
    wait_line 5 "$gone"
    local took=$(($(stamp_of "$gone") - t0))
    [ "$took" -le 2000 ] || fail "the portal leaving $name was reported after $took ms"
    sleep 0.5
    [ "$(lines_like '^refused ')" = 1 ] || fail "the portal leaving $name: $(cat "$OUT")"
    stop_check
    log "the portal leaving $name: reported in $took ms"
    start_fake
  done
}

start_fake() {
  /usr/bin/python3 "$HERE/fake_shortcuts_portal.py" "$T/plan" "$T/fake.log" 2>>"$T/fake.err" &
  FAKE_PID=$!
  remember $FAKE_PID fake_portal
  wait_for 20 "the fake portal" on_bus org.freedesktop.portal.Desktop
}
stop_fake() {
  kill -TERM "$FAKE_PID"
  wait "$FAKE_PID" 2>/dev/null || true
}

# What the fake portal logged since the case began.
case_log() { tail -n +$((LOG_FROM + 1)) "$T/fake.log"; }

# What the portal saw in each case, and what the checker printed besides the lines above.
check_fake_case() {
  local name=$1 calls CASE_LOG
  CASE_LOG=$(case_log)
  calls=$(grep -E '^(create|bind|close-session)' <<<"$CASE_LOG" | sed 's/ handle=[^ ]* token=[^ ]*//' || true)
  # Every request was made on the path predicted from its token.
  ! grep -E '^(create|bind) ' <<<"$CASE_LOG" | grep -qvE 'handle=[^ ]*/([^ /]+) token=\1 ' ||
    fail "$name: a request path does not end in its token: $CASE_LOG"
  # The shortcuts always travel in CreateSession.
  ! grep '^create ' <<<"$CASE_LOG" | grep -q 'shortcuts= ' || fail "$name: CreateSession without shortcuts"
  case $name in
    "no answer" | "shorter wait")
      local handle
      handle=$(grep '^create ' <<<"$CASE_LOG" | sed 's/.*handle=\([^ ]*\).*/\1/')
      sleep 3.5  # the late answer of "shorter wait" must not be reported
      case_log | grep -qxF "close-request $handle" || fail "$name: the unanswered request was not closed: $(case_log)"
      [ "$(lines_like .)" = 1 ] || fail "$name: printed more than the refusal: $(cat "$OUT")"
      ;;
    "refused at creation" | "failed at creation" | "unknown answer" | "refused in BindShortcuts")
      sleep 0.3
      [ "$(lines_like .)" = 1 ] || fail "$name: printed more than the refusal: $(cat "$OUT")"
      ;;
    "bound at creation")
      sleep 0.5
      ! grep -q '^bind ' <<<"$CASE_LOG" || fail "$name: BindShortcuts was called though the portal bound at creation"
      ;;
    "bound in BindShortcuts")
      grep -q '^bind .*shortcuts=capture-fixed:F9,capture-region:CTRL+F9 ' <<<"$CASE_LOG" ||
        fail "$name: BindShortcuts did not carry the set: $CASE_LOG"
      ;;
    "newest set, bound in BindShortcuts")
      sleep 0.5
      local want_calls
      want_calls=$(printf '%s\n' \
        "create session=@S shortcuts=capture-fixed:F9 answer=ok delay=500" \
        "bind session=@S shortcuts=capture-fixed:SHIFT+F9,capture-region:ALT+Print answer=ok")
      [ "$(sed "s#session=[^ ]*#session=@S#" <<<"$calls")" = "$want_calls" ] ||
        fail "$name: the portal saw: $calls"
      [ "$(lines_like '^bound ')" = 2 ] || fail "$name: $(cat "$OUT")"
      ;;
    "newest set, bound at creation")
      sleep 0.5
      local want_calls
      want_calls=$(printf '%s\n' \
        "create session=@S shortcuts=capture-fixed:F9 answer=ok at-create delay=500" \
        "close-session @S" \
        "create session=@S shortcuts=capture-fixed:SHIFT+F9,capture-region:ALT+Print answer=ok at-create")
      [ "$(sed "s#session=[^ ]*#session=@S#; s#^close-session [^ ]*#close-session @S#" <<<"$calls")" = "$want_calls" ] ||
        fail "$name: the portal saw: $calls"
      [ "$(lines_like '^bound ')" = 3 ] || fail "$name: $(cat "$OUT")"
      ;;
    "ours activated only")
      sleep 0.5
      [ "$(lines_like '^activated ')" = 1 ] || fail "$name: $(cat "$OUT")"
      ;;
    "keys changed on the desktop")
      sleep 0.5
      [ "$(lines_like '^bound ')" = 3 ] || fail "$name: another session's change was taken: $(cat "$OUT")"
      ;;
    "ended by the desktop")
      # Reported once; the next bind makes a new session, which the portal may end again.
      echo "ok at-create" >"$T/plan"
      sleep 0.5
      [ "$(lines_like '^refused ')" = 1 ] || fail "$name: the end was reported more than once: $(cat "$OUT")"
      echo "bind capture-fixed=F9" >&"$CHECK_IN"
      wait_for 10 "a second bound line" sh -c "[ \$(grep -c '^bound capture-fixed F9\$' '$OUT') -ge 2 ]"
      [ "$(case_log | grep -c '^create ')" = 2 ] || fail "$name: no new session was asked for: $(case_log)"
      ;;
  esac
}

# ---- inside the D-Bus session with KWin, the KDE portal and the program itself ----

# The program's shortcuts in kglobalaccel, as "name=Qt key codes" sorted by name.
bound_keys() {
  busctl --user --json=short call org.kde.kglobalaccel /component/kasumiro org.kde.kglobalaccel.Component \
    allShortcutInfos 2>/dev/null |
    /usr/bin/python3 -c 'import json, sys
infos = json.load(sys.stdin)["data"][0]
print(" ".join(sorted("%s=%s" % (i[0], ",".join(map(str, i[6]))) for i in infos)))'
}
# The program's windows as KWin has them, one line each: "fullscreen x y width height".
program_windows() {
  /usr/bin/python3 -c 'import dbus
bus = dbus.SessionBus()
kwin = bus.get_object("org.kde.KWin", "/KWin")
for match in bus.get_object("org.kde.KWin", "/WindowsRunner").Match("kasumiro", dbus_interface="org.kde.krunner1"):
    info = kwin.getWindowInfo(match[0].split("_", 1)[1], dbus_interface="org.kde.KWin")
    if info.get("resourceClass") == "kasumiro":
        print(int(info["fullscreen"]), *(int(info[k]) for k in ("x", "y", "width", "height")))'
}
keys_bound() { [ "$(bound_keys)" = "$1" ]; }
overlay_shown() { program_windows | grep -qx "1 0 0 $SCREEN_W $SCREEN_H"; }
overlay_gone() { ! overlay_shown; }
pictures() { find "$T/pics" -name '*.png' | sort; }
fixed_pictures_at_least() { [ "$(find "$T/pics" -name '*固定範囲(キー).png' | wc -l)" -ge "$1" ]; }
shots_left() { ls -A "$T/shots"; }
no_shots_left() { [ -z "$(shots_left)" ]; }
backend_calls() { grep -c '^call ' "$T/backend.log" || true; }
program_alive() { [ "$(start_time "$PROGRAM_PID")" = "$PROGRAM_START" ]; }

# fixed_key_saves N GRABS: F9 makes the N-th picture, the fixed range of the backend's screen,
# pixel for pixel, from one more grab (GRABS in all); the portal's file is then gone from the
# program's temporary folder. Sets KEY_MS.
fixed_key_saves() {
  local n=$1 grabs=$2 t0 newest ae
  t0=$(now_ms)
  type_keys "F9 ($n)" "key $KEY_F9"
  poll 15 fixed_pictures_at_least "$n" ||
    fail "no picture $n within 15 s of F9; the program said: $(cat "$T/program.log"); grabs: $(backend_calls)"
  KEY_MS=$(($(now_ms) - t0))
  [ "$(pictures | wc -l)" = "$n" ] || fail "after F9 ($n) the folder holds: $(pictures)"
  newest=$(pictures | tail -n 1)
  ae=$(/usr/bin/compare -metric AE "$T/range.png" "$newest" null: 2>&1) || true
  [ "$ae" = 0 ] || fail "picture $n ($newest) differs from the fixed range: $ae pixels"
  [ "$(backend_calls)" = "$grabs" ] || fail "after F9 ($n) the backend was asked $(backend_calls) times, not $grabs"
  wait_for 5 "the program to remove the portal's file from its TMPDIR" no_shots_left
}

program_session() {
  note_daemon
  start_kwin
  start_keyboard
  # The grab: KWin has no screencopy and KDE's Screenshot backend cannot take pictures here, so
  # the test's backend stands in; it is on the bus before the portal looks for backends.
  /usr/bin/python3 "$HERE/fake_screenshot_backend.py" "$BACKEND" "$T/screen.png" "$T/shots" "$T/backend.log" \
    2>"$T/backend.err" &
  remember $! screenshot_backend
  wait_for 20 "the test's Screenshot backend" on_bus "$BACKEND"
  start_portal "$T/portals-program"

  mkdir -p "$T/app" "$T/pics"
  cp "$PROGRAM" "$(dirname "$PROGRAM")/kasumiro-gui" "$T/app/"
  # Fixed range chord F9 (key list index 10), per shot Ctl (modifier index 2) + F9.
  printf '\xEF\xBB\xBF[System]\r\nFolder=%s\r\nX=%s\r\nY=%s\r\nW=%s\r\nH=%s\r\n' \
    "$T/pics" "$RANGE_X" "$RANGE_Y" "$RANGE_W" "$RANGE_H" >"$T/app/kasumiro_ユーザー設定.ini"
  printf 'Key1Number=10\r\nKey1AddNumber=0\r\nKey2Number=10\r\nKey2AddNumber=2\r\n' >>"$T/app/kasumiro_ユーザー設定.ini"
  /usr/bin/convert "$T/screen.png" -crop "${RANGE_W}x$RANGE_H+$RANGE_X+$RANGE_Y" +repage "PNG24:$T/range.png"

  local t0 bind_ms
  t0=$(now_ms)
  # TMPDIR is where the backend writes: the program removes such files of its own once read.
  TMPDIR=$T/shots QT_QPA_PLATFORM=wayland "$T/app/kasumiro" >"$T/program.log" 2>&1 &
  PROGRAM_PID=$!
  remember $PROGRAM_PID kasumiro
  PROGRAM_START=$(start_time $PROGRAM_PID)
  # The grab the program chose; it says so once it has looked (after its socket is up).
  wait_for 20 "the program to choose its screen grab" grep -q "^kasumiro: screen grab: " "$T/program.log"
  grep -qx "kasumiro: screen grab: xdg-desktop-portal Screenshot" "$T/program.log" ||
    fail "the program did not take the Screenshot portal: $(cat "$T/program.log")"

  # The chords reach kglobalaccel through the KDE portal as the program's named shortcuts
  # (Qt key codes: F9 0x01000038, Ctrl 0x04000000).
  grep -q "Using kde.portal for org.freedesktop.impl.portal.GlobalShortcuts" "$T/$SESSION-xdp.log" &&
    grep -q "Using test.portal for org.freedesktop.impl.portal.Screenshot" "$T/$SESSION-xdp.log" ||
    fail "the portal did not take KDE's GlobalShortcuts and the test's Screenshot: $(grep Using "$T/$SESSION-xdp.log")"
  local want_keys="capture-fixed=$((0x01000038)) capture-region=$((0x04000000 | 0x01000038))"
  poll 20 keys_bound "$want_keys" ||
    fail "kglobalaccel has the program's shortcuts as '$(bound_keys)', not '$want_keys' after 20 s"
  bind_ms=$(($(now_ms) - t0))
  log "the program bound F9 and Ctrl+F9 in KWin within $bind_ms ms of its start"

  # F9: the fixed range, cut from what the backend gave, with no dialog asked for.
  fixed_key_saves 1 1
  local f9_ms=$KEY_MS
  ! grep '^call ' "$T/backend.log" | grep -qv " interactive=0 " ||
    fail "a grab asked for a dialog: $(cat "$T/backend.log")"
  log "F9 saved $(basename "$(pictures)") in $f9_ms ms, equal to the fixed range"

  # Ctrl+F9: the program grabs and opens its full-screen overlay; Esc closes it unsaved.
  t0=$(now_ms)
  type_keys Ctrl+F9 "chord $KEY_LEFTCTRL $KEY_F9"
  poll 15 overlay_shown ||
    fail "no full-screen window within 15 s of Ctrl+F9; the program's windows: $(program_windows | tr '\n' '|')"
  local overlay_ms=$(($(now_ms) - t0))
  [ "$(backend_calls)" = 2 ] || fail "Ctrl+F9 made $(($(backend_calls) - 1)) grabs"
  type_keys Escape "key $KEY_ESC"
  poll 10 overlay_gone || fail "the overlay stayed after Esc: $(program_windows | tr '\n' '|')"
  sleep 0.5
  [ "$(pictures | wc -l)" = 1 ] || fail "Esc on the overlay saved a picture: $(pictures)"
  program_alive || fail "the program ended after Esc on the overlay: $(cat "$T/program.log")"
  log "Ctrl+F9 opened the full-screen overlay in $overlay_ms ms; Esc closed it, nothing saved"
  # The keys still work after the overlay.
  fixed_key_saves 2 3
  log "F9 after the overlay saved again in $KEY_MS ms"

  # TERM ends the program at once, by the signal or by exiting 0.
  remember_bus_clients
  t0=$(now_ms)
  kill -TERM "$PROGRAM_PID"
  local rc=0
  wait "$PROGRAM_PID" || rc=$?
  local end_ms=$(($(now_ms) - t0))
  [ $rc = 0 ] || [ $rc = 143 ] || fail "the program ended with $rc on TERM: $(cat "$T/program.log")"
  [ $end_ms -le 5000 ] || fail "the program took $end_ms ms to end on TERM"
  [ ! -s "$T/backend.err" ] || fail "the test's backend reported: $(cat "$T/backend.err")"
  log "TERM ended the program (status $rc) in $end_ms ms"
}

# ---- the outer run ----

case ${1:-} in
  --kwin-session | --fake-session | --program-session)
    T=$T_DIR CHECK=$T_CHECK FAKE_KEYS=$T_FAKE_KEYS PROGRAM=$T_PROGRAM SESSION=${1:2:4} PIDS=$T_DIR/pids-${1:2:4}
    trap 'exit 143' TERM INT HUP
    "${SESSION/prog/program}_session"
    exit 0
    ;;
esac

[ $# -eq 3 ] || fail "usage: global_shortcuts_test.sh PATH/TO/shortcuts_check PATH/TO/kwin_fake_keys PATH/TO/kasumiro"
# The KDE backend is started by D-Bus from the program its service file names.
kde_backend() {
  local exec
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' /usr/share/dbus-1/services/org.freedesktop.impl.portal.desktop.kde.service 2>/dev/null)
  [ -n "$exec" ] && [ -x "$exec" ]
}
if ! [ -x /usr/bin/kwin_wayland ] || ! kde_backend; then
  echo "SKIP: kwin_wayland or xdg-desktop-portal-kde is not installed"
  exit 77
fi
CHECK=$(realpath "$1")
[ -n "$2" ] && [ -x "$2" ] || fail "kwin_fake_keys was not built (it needs plasma-wayland-protocols)"
FAKE_KEYS=$(realpath "$2")
PROGRAM=$(realpath "$3")
for need in dbus-run-session dbus-update-activation-environment busctl /usr/libexec/xdg-desktop-portal /usr/bin/python3 \
  /usr/bin/convert /usr/bin/compare; do
  command -v "$need" >/dev/null || fail "$need is needed (see scripts/common.sh TEST_PACKAGES)"
done
/usr/bin/python3 -c 'import dbus, gi.repository.GLib' 2>/dev/null || fail "python3-dbus and python3-gi are needed"
[ -f /usr/share/xdg-desktop-portal/portals/kde.portal ] || fail "kde.portal is needed"

T=$(mktemp -d /tmp/kasumiro-shortcuts.XXXXXX)
PIDS=$T/pids
cleanup() {
  local file
  for file in "$T"/pids-kwin "$T"/pids-fake "$T"/pids-prog "$T"/pids-outer "$T"/pids; do stop_remembered "$file"; done
  [ -n "${KEEP_PORTAL_TEST:-}" ] || rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
# A throw-away home: kglobalaccel writes the keys it binds to kglobalshortcutsrc.
mkdir -p "$T/rt" "$T/home/.config" "$T/home/.local/share" "$T/portals" "$T/kwinbin"
chmod 700 "$T/rt"
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$T/portals/"
# For the program: KDE's backends but for Screenshot, which the test's backend takes.
mkdir -p "$T/portals-program" "$T/shots" "$T/home-program/.config" "$T/home-program/.local/share"
sed '/^Interfaces=/s/org\.freedesktop\.impl\.portal\.Screenshot;\?//' /usr/share/xdg-desktop-portal/portals/kde.portal \
  >"$T/portals-program/kde.portal"
printf '[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal.Screenshot\nUseIn=KDE\n' "$BACKEND" \
  >"$T/portals-program/test.portal"
grep -q 'Screenshot' "$T/portals-program/kde.portal" && fail "kde.portal kept its Screenshot backend"
# A known 8-bit noise picture, as the screen the test's backend shows.
/usr/bin/convert -size "${SCREEN_W}x$SCREEN_H" -seed 7 xc:gray +noise Random -alpha off -depth 8 \
  -define png:color-type=2 "$T/screen.png"
# The installed binary carries a file capability these machines cannot grant, so it does not
# start; a copy has none.
cp /usr/bin/kwin_wayland "$T/kwinbin/kwin_wayland"

session_env=(env -i PATH=/usr/bin:/bin HOME="$T/home" XDG_CONFIG_HOME="$T/home/.config"
  XDG_DATA_HOME="$T/home/.local/share" XDG_RUNTIME_DIR="$T/rt" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
  NO_AT_BRIDGE=1 T_DIR="$T" T_CHECK="$CHECK" T_FAKE_KEYS="$FAKE_KEYS" T_PROGRAM="$PROGRAM")

# SHORTCUTS_TEST_SESSIONS picks some of the sessions (while working on one of them).
sessions=" ${SHORTCUTS_TEST_SESSIONS:-kwin fake program} "

if [[ $sessions == *" kwin "* ]]; then
  log "KWin and the KDE portal"
  run_session "${session_env[@]}" dbus-run-session -- bash "$0" --kwin-session || fail "the KWin session failed"
fi

write_fake_bus_config "$T/fake-bus.conf" "$T"
if [[ $sessions == *" fake "* ]]; then
  log "the fake portal"
  run_session "${session_env[@]}" dbus-run-session --config-file="$T/fake-bus.conf" -- bash "$0" --fake-session ||
    fail "the fake portal's session failed"
fi

if [[ $sessions == *" program "* ]]; then
  log "the program on KWin: its keys through the KDE portal, its grab through the test's backend"
  # A home of its own: kglobalaccel keeps the first session's keys in kglobalshortcutsrc.
  run_session "${session_env[@]}" HOME="$T/home-program" XDG_CONFIG_HOME="$T/home-program/.config" \
    XDG_DATA_HOME="$T/home-program/.local/share" dbus-run-session -- bash "$0" --program-session ||
    fail "the program's session failed"
  # All it started is gone, D-Bus-activated backends included.
  poll 5 nothing_left "$T/pids-prog" || fail "still running after the program's session: $(still_running "$T/pids-prog")"
fi
log "PASS"
