# Wayland end-to-end helpers: a private headless sway, a resident keyboard (wtype) and pointer
# (build/virtual_pointer), the program copy under QT_QPA_PLATFORM=wayland, grim and wl-paste checks.
# A test uses it so:
#   [ $# -ge 1 ] && E2E_PROGRAM=$1; source "$(dirname "$0")/wayland_lib.sh"
#   wl_have_sway || { echo "SKIP: sway is not installed"; exit 77; }
#   wl_setup 'bindsym F9 exec $app --capture fixed'   # extra sway lines; $app, $tmp, $pics known
#   e2e_settings "Folder=$E2E_PICS" ...; wl_start_input; wl_start_program
#   wl_click_control cb_Key1_ToClipboard; wl_key space; wl_key ctrl+F9; wl_wait_settings Key=V
#   wl_wait_screen expected.png 400x300+700+40; wl_expect_clipboard_png expected.png
#   wl_close_expecting_clean_exit
# Everything started here stops on exit (trap), even when the test fails.
# shellcheck shell=bash disable=SC2034  # variables are for the tests that source this

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

WL_OUTPUT_SIZE=1920x1080
WL_PIDS=()  # processes to stop at teardown besides the named ones (wl_track_pid)

# wl_have_sway: true when sway can be run (tests skip otherwise).
wl_have_sway() { command -v sway >/dev/null; }

# wl_require_tools: fails naming every other tool the Wayland tests need that is missing.
wl_require_tools() {
  local missing=() t
  for t in swaybg swaymsg grim wtype wl-paste wl-copy unshare jq /usr/bin/convert compare; do
    command -v "$t" >/dev/null || missing+=("$t")
  done
  [ -x "$WL_POINTER_HELPER" ] || missing+=("$WL_POINTER_HELPER (build the target virtual_pointer)")
  [ -n "$(find /usr/lib/*/qt6/plugins/platforms -name 'libqwayland-*.so' 2>/dev/null | head -n1)" ] ||
    missing+=("Qt's wayland platform plugin (qt6-wayland)")
  [ ${#missing[@]} -eq 0 ] || e2e_fail "missing: ${missing[*]}"
}
# The helper is built beside the program.
WL_POINTER_HELPER=${KASUMIRO_VIRTUAL_POINTER:-$(dirname "$E2E_PROGRAM")/virtual_pointer}

# wl_poll SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds; false after SECONDS.
wl_poll() {
  local limit=$1 end
  shift
  end=$(($(date +%s%N) + limit * 1000000000))
  until "$@"; do
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# wl_setup [CONFIG LINE...]: temp folders, program copy, sway (user namespace) on a noise background,
# pixel-exact on screen; exports WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK.
wl_setup() {
  wl_require_tools
  E2E_TMP=$(mktemp -d /tmp/kasumiro-wl-e2e.XXXXXX)
  trap wl_teardown EXIT
  # Every process started for this test carries the mark, so the teardown finds strays by pid.
  export KASUMIRO_E2E_SESSION=$E2E_TMP
  export HOME=$E2E_TMP/home XDG_CONFIG_HOME=$E2E_TMP/home/.config XDG_DATA_HOME=$E2E_TMP/home/.local/share
  export XDG_RUNTIME_DIR=$E2E_TMP/runtime XDG_CACHE_HOME=$E2E_TMP/home/.cache TMPDIR=$E2E_TMP/tmp
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$E2E_TMP/app" "$E2E_TMP/pics" "$E2E_TMP/tmp"
  chmod 700 "$XDG_RUNTIME_DIR"
  # Nothing may fall back to an X server or reach the caller's session bus.
  unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS
  E2E_PICS=$E2E_TMP/pics
  e2e_copy_program "$E2E_PROGRAM" "$E2E_TMP/app"
  E2E_APP=$E2E_TMP/app/kasumiro
  E2E_SETTINGS="$E2E_APP""_ユーザー設定.ini"

  # 8-bit RGB: a 16-bit noise PNG is not shown pixel-exact. The convert on the PATH may be a stand-in.
  # No compression: noise does not shrink, and it saves half a second.
  WL_BACKGROUND=$E2E_TMP/background.png
  /usr/bin/convert -size "$WL_OUTPUT_SIZE" -seed 42 xc:gray +noise Random -alpha off -depth 8 \
    -define png:color-type=2 -define png:compression-level=0 "$WL_BACKGROUND" || e2e_fail "could not make the background picture"
  local line
  {
    # Names for the caller's lines: 'bindsym F9 exec $app --capture fixed'.
    echo "set \$app $E2E_APP"
    echo "set \$tmp $E2E_TMP"
    echo "set \$pics $E2E_PICS"
    echo "output HEADLESS-1 mode $WL_OUTPUT_SIZE position 0 0 bg $WL_BACKGROUND fill"
    echo "default_border none"
    echo "default_floating_border none"
    # The cursor is drawn into the output (and so into captures) until it has been still this long.
    echo "seat seat0 hide_cursor 100"
    echo "xwayland disable"
    for line in "$@"; do echo "$line"; done
  } >"$E2E_TMP/sway.conf"

  local start
  start=$(date +%s%N)
  # sway refuses to run as root; in a user namespace it is uid 1000 inside and root outside, so
  # root clients (this script, the program) reach its sockets and it reads our files.
  # Programs started by bindings get the test's folders, so a second instance finds the first.
  unshare --user --map-user=1000 --map-group=1000 \
    env -i PATH=/usr/bin:/bin HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" \
    XDG_DATA_HOME="$XDG_DATA_HOME" XDG_CACHE_HOME="$XDG_CACHE_HOME" TMPDIR="$TMPDIR" LANG="${LANG:-C.UTF-8}" \
    ${LC_ALL:+LC_ALL="$LC_ALL"} QT_QPA_PLATFORM=wayland KASUMIRO_E2E_SESSION="$KASUMIRO_E2E_SESSION" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman \
    sway -c "$E2E_TMP/sway.conf" >"$E2E_TMP/sway.log" 2>&1 &
  WL_SWAY_PID=$!
  wl_poll 20 wl_sway_sockets || { tail -n 20 "$E2E_TMP/sway.log" >&2; e2e_fail "sway did not start"; }
  wl_poll 20 swaymsg -t get_version >/dev/null 2>&1 || e2e_fail "sway does not answer on $SWAYSOCK"
  swaymsg -t get_outputs | jq -e --arg s "$WL_OUTPUT_SIZE" \
    '[.[] | select(.active)] | length == 1 and (.[0] | "\(.rect.width)x\(.rect.height)") == $s' >/dev/null ||
    e2e_fail "unexpected outputs: $(swaymsg -t get_outputs | jq -c '[.[] | {name, rect}]')"
  wl_wait_screen "$WL_BACKGROUND" "" 20
  e2e_log "sway ready in $((($(date +%s%N) - start) / 1000000)) ms"
}

# wl_sway_sockets: true (and exported) once sway's Wayland and IPC sockets exist.
wl_sway_sockets() {
  wl_alive "$WL_SWAY_PID" || { tail -n 20 "$E2E_TMP/sway.log" >&2; e2e_fail "sway exited"; }
  local s i
  for s in "$XDG_RUNTIME_DIR"/wayland-*; do [ -S "$s" ] && WAYLAND_DISPLAY=${s##*/}; done
  for i in "$XDG_RUNTIME_DIR"/sway-ipc.*.sock; do [ -S "$i" ] && SWAYSOCK=$i; done
  [ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${SWAYSOCK:-}" ] || return 1
  export WAYLAND_DISPLAY SWAYSOCK
}

# wl_track_pid PID: stop this process too at teardown.
wl_track_pid() { WL_PIDS+=("$1"); }

# wl_start_input: the resident keyboard and the resident pointer (both stay on the seat, so no
# key or click is lost to a seat whose keyboard or pointer just appeared).
wl_start_input() {
  # A keymap must be in place before anything else reads the keyboard: press Shift once, then idle.
  wtype -k Shift_L -s 100000000 >"$E2E_TMP/wtype.log" 2>&1 &
  WL_KEYBOARD_PID=$!
  mkfifo "$E2E_TMP/pointer.in" "$E2E_TMP/pointer.out"
  "$WL_POINTER_HELPER" <"$E2E_TMP/pointer.in" >"$E2E_TMP/pointer.out" 2>"$E2E_TMP/pointer.log" &
  WL_POINTER_PID=$!
  exec {WL_POINTER_IN}>"$E2E_TMP/pointer.in" {WL_POINTER_OUT}<"$E2E_TMP/pointer.out"
  local answer=
  read -r -t 10 -u "$WL_POINTER_OUT" answer || true
  [ "$answer" = ready ] || { cat "$E2E_TMP/pointer.log" >&2; e2e_fail "the virtual pointer did not start"; }
  wl_poll 10 wl_seat_has keyboard || e2e_fail "the seat has no keyboard: $(wl_seat_capabilities)"
  wl_poll 10 wl_seat_has pointer || e2e_fail "the seat has no pointer: $(wl_seat_capabilities)"
}

# wl_seat_capabilities: the input device types sway lists (keyboard, pointer...).
wl_seat_capabilities() { swaymsg -t get_inputs | jq -r '[.[].type] | unique | join(" ")'; }
# wl_seat_has TYPE: sway lists an input device of this type.
wl_seat_has() { wl_seat_capabilities | grep -qw "$1"; }

# wl_pointer COMMAND...: one command to the virtual pointer (move X Y, press B, release B,
# click X Y [B]); returns once sway has processed it.
wl_pointer() {
  local answer=
  wl_alive "${WL_POINTER_PID:-0}" || e2e_fail "the virtual pointer is not running (wl_start_input)"
  echo "$*" >&"$WL_POINTER_IN"
  read -r -t 10 -u "$WL_POINTER_OUT" answer || true
  [ "$answer" = ok ] || e2e_fail "virtual pointer, '$*': ${answer:-no answer} $(cat "$E2E_TMP/pointer.log")"
}

# wl_click X Y [left|right]: a click at a place of the screen (layout coordinates).
wl_click() { wl_pointer click "$1" "$2" "${3:-left}"; }

# wl_click_window X Y [BUTTON]: a click at a place of the main window's client area.
wl_click_window() { wl_click $((WL_WIN_X + $1)) $((WL_WIN_Y + $2)) "${3:-left}"; }

# wl_click_control NAME [BUTTON]: a click on a control of the main window (centres in lib.sh).
wl_click_control() {
  local xy=${E2E_CONTROL[$1]:?unknown control $1}
  # shellcheck disable=SC2086
  wl_click_window $xy "${2:-left}"
}

# wl_key KEY...: presses and releases each key in turn; "ctrl+shift+F9" holds the modifiers
# (names as in xkb: space, Return, Escape, F9, Down...).
wl_key() {
  local k args=() mods m
  wl_keyboard_resident
  for k in "$@"; do
    IFS=+ read -r -a mods <<<"$k"
    k=${mods[-1]}
    unset 'mods[-1]'
    args=()
    for m in "${mods[@]}"; do args+=(-M "$m"); done
    args+=(-k "$k")
    for m in "${mods[@]}"; do args+=(-m "$m"); done
    wtype "${args[@]}" || e2e_fail "wtype could not press $k"
  done
}

# wl_keyboard_resident: fails unless the resident keyboard runs (a seat without one loses keys).
wl_keyboard_resident() {
  wl_alive "${WL_KEYBOARD_PID:-0}" || e2e_fail "the resident keyboard is not running (wl_start_input)"
}

# wl_type TEXT: types the text as a keyboard would.
wl_type() { wl_keyboard_resident; wtype -- "$1" || e2e_fail "wtype could not type '$1'"; }

# wl_start_program [ARGS...]: the program copy under Wayland; waits for its main window (WL_WIN_*).
wl_start_program() {
  local start
  start=$(date +%s%N)
  # Under AddressSanitizer: libwayland-client has no frame pointers, so only the slow unwinder
  # tells a leak of Qt's plugin (suppressed) from one of ours.
  QT_QPA_PLATFORM=wayland ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0" \
    "$E2E_APP" "$@" >"$E2E_TMP/program.log" 2>&1 &
  E2E_PID=$!
  wl_poll 20 wl_find_window || {
    cat "$E2E_TMP/program.log" >&2
    e2e_fail "the main window did not appear; windows: $(wl_windows_json | jq -c '[.[] | {pid, app_id, name}]')"
  }
  e2e_log "window shown in $((($(date +%s%N) - start) / 1000000)) ms at ${WL_WIN_W}x${WL_WIN_H}+$WL_WIN_X+$WL_WIN_Y"
}

# wl_windows_json: every window sway manages, tiled or floating, as a JSON array.
wl_windows_json() {
  swaymsg -t get_tree | jq '[recurse(.nodes[]?, .floating_nodes[]?) | select(.pid != null)]'
}

# wl_message_boxes: sway ids of the program's windows titled exactly "Kasumiro" (its message boxes).
wl_message_boxes() {
  wl_windows_json | jq -r --argjson pid "$E2E_PID" '.[] | select(.pid == $pid and .name == "Kasumiro") | .id'
}

# wl_find_window: true once the program's main window (not a message box) is mapped with a settled
# place; sets WL_CON_ID, WL_SHELL (xdg_shell or xwayland), WL_APP_ID, WL_TITLE and the client area
# WL_WIN_X/Y/W/H in layout coordinates.
wl_find_window() {
  wl_alive "$E2E_PID" || { cat "$E2E_TMP/program.log" >&2; e2e_fail "the program exited"; }
  local info
  info=$(wl_windows_json | jq -r --argjson pid "$E2E_PID" '
    [.[] | select(.pid == $pid and .visible and (.app_id == "kasumiro" or (.name // "" | startswith("Kasumiro")))
                  and .name != "Kasumiro")]
    | first // empty
    | [.id, .shell, (.app_id // "-"), .rect.x + .window_rect.x, .rect.y + .window_rect.y,
       .window_rect.width, .window_rect.height, .name] | map(tostring) | join("\t")') || return 1
  [ -n "$info" ] || return 1
  local place=${info#*$'\t'*$'\t'*$'\t'}
  place=${place%$'\t'*}
  # A window's first configure may place it elsewhere; trust it once it stays put for a look.
  [ "$place" = "${WL_LAST_PLACE:-}" ] || { WL_LAST_PLACE=$place; return 1; }
  IFS=$'\t' read -r WL_CON_ID WL_SHELL WL_APP_ID WL_WIN_X WL_WIN_Y WL_WIN_W WL_WIN_H WL_TITLE <<<"$info"
}

# wl_grim FILE [WxH+X+Y]: the screen (or a part, layout coordinates) as sway shows it, 8-bit PNG.
wl_grim() {
  local geometry=()
  if [ -n "${2:-}" ]; then
    local w=${2%%x*} rest=${2#*x}
    local h=${rest%%+*} offs=${rest#*+}
    geometry=(-g "${offs%%+*},${offs#*+} ${w}x$h")
  fi
  # Level 0: five times faster on noise, and the file is only compared.
  grim -l 0 "${geometry[@]}" "$1" 2>"$E2E_TMP/grim.log" || e2e_fail "grim failed: $(cat "$E2E_TMP/grim.log")"
}

# wl_window_shot FILE [WxH+X+Y]: the main window's client area (or a part of it) as shown.
wl_window_shot() {
  if [ -n "${2:-}" ]; then
    local w=${2%%x*} rest=${2#*x}
    local h=${rest%%+*} offs=${rest#*+}
    wl_grim "$1" "${w}x$h+$((WL_WIN_X + ${offs%%+*}))+$((WL_WIN_Y + ${offs#*+}))"
  else
    wl_grim "$1" "${WL_WIN_W}x$WL_WIN_H+$WL_WIN_X+$WL_WIN_Y"
  fi
}

# wl_pixels_differ A B: prints the number of differing pixels (0 when equal).
wl_pixels_differ() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# wl_wait_screen EXPECTED [WxH+X+Y] [SECONDS]: waits until the screen (or that part) shows EXPECTED exactly.
wl_wait_screen() {
  local expected=$1 part=${2:-} limit=${3:-10} shot=$E2E_TMP/screen-check.png
  wl_poll "$limit" wl_screen_shows "$expected" "$shot" "$part" ||
    e2e_fail "the screen${part:+ at $part} does not show $expected ($(wl_pixels_differ "$expected" "$shot") pixels differ, see $shot)"
}

# wl_screen_shows EXPECTED SHOT [WxH+X+Y]: one look at the screen (into SHOT), true when it equals EXPECTED.
wl_screen_shows() { wl_grim "$2" "${3:-}" && [ "$(wl_pixels_differ "$1" "$2")" = 0 ]; }

# wl_clipboard_png FILE: the clipboard's image/png content into FILE (fails when there is none).
wl_clipboard_png() {
  timeout 10 wl-paste --no-newline --type image/png >"$1" 2>"$E2E_TMP/wl-paste.log" ||
    e2e_fail "no image/png on the clipboard (offers: $(timeout 5 wl-paste --list-types 2>&1 | tr '\n' ' '))"
}

# wl_expect_clipboard_png EXPECTED: the clipboard holds a PNG with exactly these pixels.
wl_expect_clipboard_png() {
  wl_clipboard_png "$E2E_TMP/clipboard.png"
  e2e_same_pixels "$E2E_TMP/clipboard.png" "$1"
}

# wl_wait_settings KEY=VALUE... [SECONDS via WL_TIMEOUT]: waits until the settings file holds each line.
wl_wait_settings() {
  wl_poll "${WL_TIMEOUT:-10}" wl_settings_have "$@" ||
    e2e_fail "settings file lacks one of $*; it holds: $(sed '1s/^\xEF\xBB\xBF//' "$E2E_SETTINGS" 2>/dev/null | tr -d '\r' | tr '\n' ' ')"
}

# wl_settings_have KEY=VALUE...: the settings file holds each of these lines now.
wl_settings_have() {
  local kv
  for kv in "$@"; do grep -q "^$kv"$'\r$' "$E2E_SETTINGS" 2>/dev/null || return 1; done
}

# wl_close_expecting_clean_exit [SECONDS]: closes the main window as the compositor does and
# checks that the program ends on its own with status 0.
wl_close_expecting_clean_exit() {
  local limit=${1:-10} status=0
  swaymsg "[con_id=$WL_CON_ID] kill" >/dev/null || e2e_fail "sway could not close window $WL_CON_ID"
  wl_poll "$limit" wl_all_gone "$E2E_PID" || e2e_fail "the program did not end when its window was closed"
  wait "$E2E_PID" || status=$?
  E2E_PID=''
  [ "$status" -eq 0 ] || { cat "$E2E_TMP/program.log" >&2; e2e_fail "the program ended with status $status"; }
}

# wl_session_pids: processes that carry this test's mark (sway's children, bindings' programs,
# wl-copy servers) other than this shell.
wl_session_pids() {
  local env pid
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] && continue
    grep -qzx "KASUMIRO_E2E_SESSION=$KASUMIRO_E2E_SESSION" "$env" 2>/dev/null && echo "$pid"
  done
}

# wl_alive PID: the process runs (a zombie, which kill -0 still finds, counts as ended).
wl_alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# wl_all_gone PID...: none of these processes runs.
wl_all_gone() {
  local pid
  for pid in "$@"; do wl_alive "$pid" && return 1; done
  return 0
}

# wl_stop PID...: TERM, up to 5 s to end, then KILL; reaps our own children.
wl_stop() {
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null; done
  wl_poll 5 wl_all_gone "$@" || for pid in "$@"; do kill -9 "$pid" 2>/dev/null; done
  for pid in "$@"; do wait "$pid" 2>/dev/null; done
  return 0
}

# wl_teardown: stops everything this test started, by pid, and removes its folder.
wl_teardown() {
  local status=$?
  trap - EXIT
  set +e
  [ -n "${WL_POINTER_IN:-}" ] && exec {WL_POINTER_IN}>&- {WL_POINTER_OUT}<&-
  WL_POINTER_IN=''
  local pids=()
  for pid in "${E2E_PID:-}" "${WL_POINTER_PID:-}" "${WL_KEYBOARD_PID:-}" "${WL_PIDS[@]}"; do
    [ -n "$pid" ] && pids+=("$pid")
  done
  [ ${#pids[@]} -gt 0 ] && wl_stop "${pids[@]}"
  # Strays before sway, which they would otherwise see vanish (and complain on stderr).
  local strays=() p
  for p in $(wl_session_pids); do [ "$p" = "${WL_SWAY_PID:-}" ] || strays+=("$p"); done
  if [ ${#strays[@]} -gt 0 ]; then
    local named
    named=$(for p in "${strays[@]}"; do
      [ "$(cat "/proc/$p/comm" 2>/dev/null)" = swaybg ] || echo -n "$(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)($p) "
    done)
    [ -n "$named" ] && e2e_log "stopping left-over processes: $named"
    wl_stop "${strays[@]}"
  fi
  [ -n "${WL_SWAY_PID:-}" ] && wl_stop "$WL_SWAY_PID"
  E2E_PID='' WL_POINTER_PID='' WL_KEYBOARD_PID='' WL_SWAY_PID='' WL_PIDS=()
  if [ "$status" -ne 0 ]; then
    for log in program sway; do
      [ -s "$E2E_TMP/$log.log" ] || continue
      echo "-- last lines of the $log log:" >&2
      # Without a GPU wlroots always logs these two; they say nothing about the failure.
      grep -v -e drmGetDevices2 -e 'No DRM backend' "$E2E_TMP/$log.log" | tail -n 15 >&2
    done
  fi
  rm -rf "$E2E_TMP"
  exit "$status"
}
