#!/usr/bin/env bash
# The Screenshot portal as the screen grabber, on a real compositor: headless sway in a user
# namespace shows a known noise picture; inside a private D-Bus session pipewire,
# xdg-desktop-portal-wlr and xdg-desktop-portal answer portal_grab_check, whose picture must equal
# the screen pixel for pixel, one output and two. A second session puts fake_portal.py in the
# portal's place for the answers a real portal rarely gives.
#   portal_grab_test.sh PATH/TO/portal_grab_check
# Exits 77 (skipped) when sway or xdg-desktop-portal-wlr is not installed.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# ---- helpers shared by the outer run and the two sessions ----

source "$HERE/session_lib.sh"

# run_check NAME [ARGS...]: the checker with a hard limit; sets RC, ELAPSED_MS, OUT_TEXT, ERR_TEXT.
run_check() {
  local name=$1
  shift
  local t0
  t0=$(now_ms)
  RC=0
  timeout 60 "$CHECK" "$@" >"$T/$name.out" 2>"$T/$name.err" &
  local pid=$!
  PIDS=$T/pids-outer remember $pid checker
  wait $pid || RC=$?
  ELAPSED_MS=$(($(now_ms) - t0))
  OUT_TEXT=$(cat "$T/$name.out")
  ERR_TEXT=$(cat "$T/$name.err")
  [ $RC -ne 124 ] || fail "$name: the checker hung (killed after 60 s)"
}

# ---- inside the D-Bus session with the real portal ----

# The session's dbus-daemon and this script: not stopped here (dbus-run-session ends the daemon),
# only by the outer run if the session is cut short.
note_daemon() {
  DAEMON_PID=$(pgrep -P "$PPID" -x dbus-daemon || true)
  [ -z "$DAEMON_PID" ] || PIDS=$T/pids-outer remember "$DAEMON_PID" dbus-daemon
  PIDS=$T/pids-outer remember $$ session-script
  trap 'remember_bus_clients; stop_remembered' EXIT
}

real_session() {
  note_daemon
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
  dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_RUNTIME_DIR XDG_SESSION_TYPE \
    HOME XDG_CONFIG_HOME XDG_DATA_HOME TMPDIR PATH NO_AT_BRIDGE GTK_A11Y

  # xdpw ends at once without PipeWire (and the Screenshot portal with it).
  pipewire >"$T/pipewire.log" 2>&1 &
  remember $! pipewire
  wait_for 10 "pipewire's socket" test -S "$XDG_RUNTIME_DIR/pipewire-0"
  /usr/libexec/xdg-desktop-portal-wlr -l DEBUG >"$T/xdpw.log" 2>&1 &
  remember $! xdg-desktop-portal-wlr
  wait_for 20 "xdg-desktop-portal-wlr" on_bus org.freedesktop.impl.portal.desktop.wlr
  # Only wlr and gtk (gtk for the Access interface, without which Screenshot is not offered).
  XDG_DESKTOP_PORTAL_DIR=$T/portals /usr/libexec/xdg-desktop-portal -v >"$T/xdp.log" 2>&1 &
  remember $! xdg-desktop-portal
  wait_for 20 "xdg-desktop-portal" on_bus org.freedesktop.portal.Desktop

  local i times=()
  for i in 1 2 3; do
    [ "$PRIVATE_TMP" = 0 ] || rm -f /tmp/out.png
    run_check "real$i" "$T/real$i.png"
    [ $RC -eq 0 ] || fail "grab $i through the portal: exit $RC: $ERR_TEXT"
    [ "$(size_of "$T/real$i.png")" = 1920x1080 ] || fail "grab $i is $(size_of "$T/real$i.png"), not 1920x1080"
    same_pixels "$T/pic.png" "$T/real$i.png" "grab $i through the portal"
    times+=("$ELAPSED_MS")
    log "grab $i: $OUT_TEXT (checker run $ELAPSED_MS ms)"
    if [ "$PRIVATE_TMP" = 1 ]; then
      # xdpw wrote it as our uid into /tmp: ours to remove after reading.
      [ ! -e /tmp/out.png ] || fail "the portal's /tmp/out.png was left behind"
    fi
  done
  remember_bus_clients
  log "portal grabs at 1920x1080 took ${times[*]} ms (whole checker runs)"
  program_on_the_portal

  log "a second output: the picture spans both"
  swaymsg create_output >/dev/null
  wait_for 10 "HEADLESS-2" sh -c 'swaymsg -t get_outputs | grep -q HEADLESS-2'
  swaymsg "output HEADLESS-2 mode 1280x720 position 1920 0 bg #ff0000 solid_color" >/dev/null
  /usr/bin/convert -size 1280x720 xc:'#ff0000' -depth 8 -define png:color-type=2 "$T/red.png"
  right_is_red() {
    grim -o HEADLESS-2 "$T/right.png" && [ "$(/usr/bin/compare -metric AE "$T/red.png" "$T/right.png" null: 2>&1)" = 0 ]
  }
  wait_for 20 "the red second output" right_is_red
  run_check real-two "$T/two.png"
  [ $RC -eq 0 ] || fail "grab of two outputs: exit $RC: $ERR_TEXT"
  [ "$(size_of "$T/two.png")" = 3200x1080 ] || fail "two outputs gave $(size_of "$T/two.png"), not 3200x1080"
  /usr/bin/convert "$T/two.png" -crop 1920x1080+0+0 +repage "$T/two-left.png"
  /usr/bin/convert "$T/two.png" -crop 1280x720+1920+0 +repage "$T/two-right.png"
  same_pixels "$T/pic.png" "$T/two-left.png" "the first output's part"
  same_pixels "$T/red.png" "$T/two-right.png" "the second output's part"
  log "two outputs: $OUT_TEXT"
}

# The program itself on the portal (chosen by KASUMIRO_GRABBER where screencopy is offered too):
# "kasumiro --capture fixed", as a key binding runs it, saves the fixed range pixel-exact.
program_on_the_portal() {
  log "the program on the portal: --capture fixed saves the range"
  mkdir -p "$T/app" "$T/pics"
  cp "$PROGRAM" "$(dirname "$PROGRAM")/kasumiro-gui" "$T/app/"
  printf '\xEF\xBB\xBF[System]\r\nFolder=%s\r\nX=10\r\nY=20\r\nW=300\r\nH=200\r\n' "$T/pics" \
    >"$T/app/kasumiro_ユーザー設定.ini"
  KASUMIRO_GRABBER=portal QT_QPA_PLATFORM=wayland "$T/app/kasumiro" >"$T/program.log" 2>&1 &
  local program=$!
  remember $program kasumiro
  # The socket comes before the services: the line says the program is ready and what it grabs with.
  wait_for 20 "the program's choice of grab" grep -q "screen grab:" "$T/program.log"
  grep -q "screen grab: xdg-desktop-portal" "$T/program.log" || fail "the program did not take the portal: $(cat "$T/program.log")"
  wait_for 20 "the program's socket" test -S "$XDG_RUNTIME_DIR/Kasumiro-$WAYLAND_DISPLAY.socket"
  [ "$PRIVATE_TMP" = 0 ] || rm -f /tmp/out.png
  timeout 20 "$T/app/kasumiro" --capture fixed || fail "--capture fixed was not taken"
  wait_for 30 "the picture" sh -c 'ls "$0"/*固定範囲*.png' "$T/pics"
  /usr/bin/convert "$T/pic.png" -crop 300x200+10+20 +repage "PNG24:$T/range.png"
  same_pixels "$T/range.png" "$(ls "$T/pics"/*.png)" "the program's picture through the portal"
  kill "$program"
  wait "$program" 2>/dev/null || true
}

# ---- inside the D-Bus session with the fake portal ----

# Cases: name | plan lines (';' between) | checker arguments | exit | text the checker must print |
# least and most ms the checker may take
FAKE_CASES=(
  "cancelled|code 1||1|デスクトップのスクリーンショット機能が撮影を取り消しました。|0|5000"
  "failed|code 2||1|デスクトップのスクリーンショット機能が撮影に失敗しました。|0|5000"
  "unknown code|code 7||1|不明な結果 (7)|0|5000"
  "no answer|silent||1|デスクトップのスクリーンショット機能が 10 秒以内に応答しませんでした。|10000|14000"
  "shorter timeout|file @TMP/late.png delay=3000|--timeout-ms 1000|1|1 秒以内に応答しませんでした|1000|2900"
  "web address|uri https://example.com/desk.png||1|「https://example.com/desk.png」はこのコンピューター上のファイルではない|0|5000"
  "remote host|uri file://otherhost/tmp/desk.png||1|このコンピューター上のファイルではない|0|5000"
  "no uri|code 0||1|画像の場所を返しませんでした|0|5000"
  "missing file|file @TMP/none.png||1|@TMP/none.png を開けません|0|5000"
  "fifo|file @TMP/fifo||1|@TMP/fifo は画像のファイルではない|0|5000"
  "not a picture|file @TMP/garbage.png||1|@TMP/garbage.png を読み取れません|0|5000"
  "ours in TMPDIR|file @TMP/ours.png||0|grabbed 1920x1080|0|5000"
  "name with blanks and %|file '@TMP/a b%20c.png'||0|grabbed 1920x1080|0|5000"
  "someone else's in TMPDIR|file @TMP/theirs.png||0|grabbed 1920x1080|0|5000"
  "ours outside temporary folders|file @KEEP/ours.png||0|grabbed 1920x1080|0|5000"
  "link in TMPDIR|file @TMP/link.png||0|grabbed 1920x1080|0|5000"
  "answer before the reply|file @TMP/early.png early||0|grabbed 1920x1080|0|5000"
  "path of the portal's choosing|file @TMP/other.png other-handle delay=300||0|grabbed 1920x1080|0|5000"
  "two at once, answered in reverse|file @TMP/first.png delay=800;file @TMP/second.png delay=100|--grabs 2|0|grabbed 1920x1080|0|5000"
)

prepare_fake_files() {
  local tmp=$TMPDIR keep=$T/keep
  mkdir -p "$keep"
  cp "$T/pic.png" "$tmp/ours.png"
  cp "$T/pic.png" "$tmp/a b%20c.png"
  cp "$T/pic.png" "$tmp/theirs.png" && chown 12345:12345 "$tmp/theirs.png"
  cp "$T/pic.png" "$keep/ours.png"
  cp "$T/pic.png" "$keep/target.png" && ln -s "$keep/target.png" "$tmp/link.png"
  cp "$T/pic.png" "$tmp/early.png"
  cp "$T/pic.png" "$tmp/other.png"
  cp "$T/pic.png" "$tmp/late.png"
  cp "$T/pic.png" "$tmp/first.png"
  /usr/bin/convert "$T/pic.png" -flop "$tmp/second.png"
  cp "$tmp/second.png" "$T/second-expected.png"
  echo "not a picture" >"$tmp/garbage.png"
  mkfifo "$tmp/fifo"
}

# What each case leaves behind: files that must be gone, files that must stay.
check_fake_files() {
  local name=$1 tmp=$TMPDIR keep=$T/keep
  case $name in
    "ours in TMPDIR") [ ! -e "$tmp/ours.png" ] || fail "$name: our file in TMPDIR was not removed" ;;
    "name with blanks and %") [ ! -e "$tmp/a b%20c.png" ] || fail "$name: the file was not removed" ;;
    "not a picture") [ ! -e "$tmp/garbage.png" ] || fail "$name: our unreadable file in TMPDIR was not removed" ;;
    "someone else's in TMPDIR")
      [ -e "$tmp/theirs.png" ] || fail "$name: another user's file was removed"
      ;;
    "ours outside temporary folders") [ -e "$keep/ours.png" ] || fail "$name: a file outside the temporary folders was removed" ;;
    "link in TMPDIR")
      [ -L "$tmp/link.png" ] || fail "$name: the link was removed"
      [ -e "$keep/target.png" ] || fail "$name: the link's target was removed"
      ;;
    "fifo") [ -p "$tmp/fifo" ] || fail "$name: the FIFO was removed" ;;
    "two at once, answered in reverse")
      same_pixels "$T/second-expected.png" "$T/fake-out-2.png" "$name: the second grab's picture"
      [ ! -e "$tmp/first.png" ] && [ ! -e "$tmp/second.png" ] || fail "$name: the portal's files were not removed"
      ;;
  esac
  return 0
}

fake_session() {
  note_daemon

  log "no portal on the bus"
  run_check no-portal "$T/none.png"
  [ $RC -eq 1 ] && [[ $ERR_TEXT == *"no Screenshot portal"* ]] || fail "without a portal: exit $RC, '$ERR_TEXT'"

  prepare_fake_files
  : >"$T/plan"
  /usr/bin/python3 "$HERE/fake_portal.py" "$T/plan" "$T/fake.log" 2>"$T/fake.err" &
  remember $! fake_portal
  wait_for 20 "the fake portal" on_bus org.freedesktop.portal.Desktop

  local entry name plan args want_rc want_text min_ms max_ms calls_before
  for entry in "${FAKE_CASES[@]}"; do
    IFS='|' read -r name plan args want_rc want_text min_ms max_ms <<<"$entry"
    plan=${plan//@TMP/$TMPDIR}
    plan=${plan//@KEEP/$T/keep}
    want_text=${want_text//@TMP/$TMPDIR}
    tr ';' '\n' <<<"$plan" >"$T/plan"
    calls_before=$(grep -c '^call ' "$T/fake.log" || true)
    rm -f "$T/fake-out.png" "$T/fake-out-2.png"
    # shellcheck disable=SC2086 # args is a word list
    run_check "fake-${name// /_}" $args "$T/fake-out.png"
    [ "$RC" = "$want_rc" ] || fail "$name: exit $RC, want $want_rc; said: $ERR_TEXT"
    [[ "$OUT_TEXT$ERR_TEXT" == *"$want_text"* ]] || fail "$name: said '$ERR_TEXT' '$OUT_TEXT', want '$want_text'"
    [ "$ELAPSED_MS" -ge "$min_ms" ] && [ "$ELAPSED_MS" -le "$max_ms" ] ||
      fail "$name: took $ELAPSED_MS ms, want $min_ms to $max_ms"
    if [ "$want_rc" = 0 ]; then
      same_pixels "$T/pic.png" "$T/fake-out.png" "$name: the picture"
    fi
    check_fake_files "$name"
    log "$name: ok in $ELAPSED_MS ms: ${ERR_TEXT:-$OUT_TEXT}"
    # Every call asked for no dialog, with no parent window and the token on the path.
    local calls
    calls=$(tail -n +$((calls_before + 1)) <(grep '^call ' "$T/fake.log"))
    [ -n "$calls" ] || fail "$name: the portal was not called"
    ! grep -qv "interactive=0 parent=''" <<<"$calls" || fail "$name: a call was interactive or had a parent: $calls"
    ! grep -v other-handle <<<"$calls" | grep -qvE 'handle=[^ ]*/([^ /]+) token=\1 ' ||
      fail "$name: the request path does not end in the token: $calls"
  done

  # The silent case's request was closed on the portal when the wait ended.
  local silent_handle
  silent_handle=$(grep 'answer=silent' "$T/fake.log" | sed 's/.*handle=\([^ ]*\).*/\1/')
  grep -qx "close $silent_handle" "$T/fake.log" || fail "the unanswered request $silent_handle was not closed"
  local late_handle
  late_handle=$(grep 'late.png' "$T/fake.log" | sed 's/.*handle=\([^ ]*\).*/\1/')
  grep -qx "close $late_handle" "$T/fake.log" || fail "the request that timed out ($late_handle) was not closed"
  [ ! -s "$T/fake.err" ] || fail "the fake portal reported: $(cat "$T/fake.err")"
}

# ---- the outer run: sway, then the two sessions ----

case ${1:-} in
  --real-session | --fake-session)
    T=$T_DIR CHECK=$T_CHECK PROGRAM=$T_PROGRAM PIDS=$T_DIR/pids-${1:2:4}
    trap 'exit 143' TERM INT HUP
    if [ "$1" = --real-session ]; then real_session; else fake_session; fi
    exit 0
    ;;
esac

[ $# -eq 2 ] || fail "usage: portal_grab_test.sh PATH/TO/portal_grab_check PATH/TO/kasumiro"
CHECK=$(realpath "$1")
PROGRAM=$(realpath "$2")
command -v sway >/dev/null && [ -x /usr/libexec/xdg-desktop-portal-wlr ] || {
  echo "SKIP: sway or xdg-desktop-portal-wlr is not installed"
  exit 77
}
for need in grim swaymsg pipewire dbus-run-session dbus-update-activation-environment busctl unshare \
  /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gtk /usr/bin/convert /usr/bin/compare /usr/bin/python3; do
  command -v "$need" >/dev/null || fail "$need is needed (see scripts/common.sh TEST_PACKAGES)"
done
/usr/bin/python3 -c 'import dbus, gi.repository.GLib' 2>/dev/null || fail "python3-dbus and python3-gi are needed"
[ -f /usr/share/xdg-desktop-portal/portals/wlr.portal ] && [ -f /usr/share/xdg-desktop-portal/portals/gtk.portal ] ||
  fail "wlr.portal and gtk.portal are needed"

# Not under /tmp: the real portal's session gets a /tmp of its own (see below).
T=$(mktemp -d /var/tmp/kasumiro-portal.XXXXXX)
PIDS=$T/pids
cleanup() {
  local file
  for file in "$T"/pids-real "$T"/pids-fake "$T"/pids-outer "$T"/pids; do stop_remembered "$file"; done
  [ -n "${KEEP_PORTAL_TEST:-}" ] || rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
mkdir -p "$T/rtu" "$T/home" "$T/portals" "$T/tmp" "$T/faketmp" "$T/stage"
# The real portal's session sees a /tmp of its own, which hides a checkout or build under /tmp: the
# sessions run copies of these scripts, the checker and the program from here.
cp "$HERE"/*.sh "$HERE"/*.py "$CHECK" "$PROGRAM" "$(dirname "$PROGRAM")/kasumiro-gui" "$T/stage/"
SELF=$T/stage/$(basename "${BASH_SOURCE[0]}")
CHECK=$T/stage/$(basename "$CHECK")
PROGRAM=$T/stage/$(basename "$PROGRAM")
chmod 700 "$T/rtu"
chmod 1777 "$T/tmp"
cp /usr/share/xdg-desktop-portal/portals/wlr.portal /usr/share/xdg-desktop-portal/portals/gtk.portal "$T/portals/"

# A known 8-bit noise picture as the background (16-bit PNGs do not come out pixel-exact).
/usr/bin/convert -size 1920x1080 -seed 42 xc:gray +noise Random -alpha off -depth 8 -define png:color-type=2 "$T/pic.png"
cat >"$T/sway.conf" <<EOF
output HEADLESS-1 mode 1920x1080 position 0 0 bg $T/pic.png fill
default_border none
seat seat0 hide_cursor 100
xwayland disable
EOF

# sway 1.7 refuses to run as root; inside a user namespace it is uid 1000.
log "headless sway"
unshare --user --map-user=1000 --map-group=1000 \
  env -i PATH=/usr/bin:/bin HOME="$T/home" XDG_RUNTIME_DIR="$T/rtu" WLR_BACKENDS=headless WLR_RENDERER=pixman \
  sway -c "$T/sway.conf" >"$T/sway.log" 2>&1 &
SWAY_PID=$!
remember $SWAY_PID sway
export XDG_RUNTIME_DIR=$T/rtu WAYLAND_DISPLAY=wayland-1
wait_for 20 "sway's socket" test -S "$XDG_RUNTIME_DIR/wayland-1"
wait_for 20 "sway's IPC socket" sh -c 'ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock'
SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
export SWAYSOCK
background_shown() { grim -o HEADLESS-1 "$T/screen.png" && [ "$(/usr/bin/compare -metric AE "$T/pic.png" "$T/screen.png" null: 2>&1)" = 0 ]; }
wait_for 30 "the background on screen" background_shown

session_env=(env -i PATH=/usr/bin:/bin HOME="$T/home" XDG_CONFIG_HOME="$T/home/.config"
  XDG_DATA_HOME="$T/home/.local/share" XDG_RUNTIME_DIR="$T/rtu" WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$SWAYSOCK"
  LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen NO_AT_BRIDGE=1 GTK_A11Y=none T_DIR="$T" T_CHECK="$CHECK" T_PROGRAM="$PROGRAM")

# xdpw always writes /tmp/out.png; a /tmp of its own keeps other users of this machine's /tmp
# (and their portals) out of the test's way.
log "the real portal"
if unshare --mount --propagation private true 2>/dev/null; then
  run_session "${session_env[@]}" TMPDIR=/tmp PRIVATE_TMP=1 unshare --mount --propagation private \
    sh -c 'mount --bind "$T_DIR/tmp" /tmp && exec dbus-run-session -- bash "$0" --real-session' "$SELF" ||
    fail "the real portal's session failed"
else
  log "(no mount namespace here: the portal shares this machine's /tmp)"
  run_session "${session_env[@]}" TMPDIR=/tmp PRIVATE_TMP=0 dbus-run-session -- bash "$SELF" --real-session ||
    fail "the real portal's session failed"
fi

write_fake_bus_config "$T/fake-bus.conf" "$T"
log "the fake portal"
run_session "${session_env[@]}" TMPDIR="$T/faketmp" dbus-run-session --config-file="$T/fake-bus.conf" -- bash "$SELF" --fake-session ||
  fail "the fake portal's session failed"

kill -TERM "$SWAY_PID" 2>/dev/null || true
wait "$SWAY_PID" 2>/dev/null || true
log "PASS"
