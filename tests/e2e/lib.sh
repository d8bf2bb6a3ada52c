# End-to-end helpers: a private Xvfb, a copy of the program in a temporary folder, and xdotool.
# Source it, then: e2e_setup WxH; e2e_settings K=V...; e2e_start_program; e2e_click_control NAME ...

E2E_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
E2E_PROGRAM=${E2E_PROGRAM:-$E2E_ROOT/build/kasumiro}

e2e_fail() {
  echo "FAIL: $*" >&2
  [ -n "${E2E_KEEP_ON_FAIL:-}" ] && [ -n "${E2E_TMP:-}" ] && cp -r "$E2E_TMP" "$E2E_KEEP_ON_FAIL"
  exit 1
}
e2e_log() { echo "-- $*"; }

# Client-area centres of the controls (group box origin + control place + half its size).
declare -A E2E_CONTROL=(
  [btn_Folder]="79 48" [btn_OpenFolder]="364 55" [btn_ShotRect]="564 142" [btn_SetRect]="463 142"
  [cb_PNGorJPG]="438 68" [chk_Timer]="411 272" [cb_Timer]="528 272" [lbl_Timer]="584 272"
  [cb_Key1_ToClipboard]="411 245" [btn_Capture]="442 345" [lb_PicList]="201 228"
  [cb_KeyAdd1]="499 215" [btn_Capture3]="524 345"
)

# e2e_copy_program CLIENT FOLDER: the program (the client and the window beside it) copied into FOLDER.
e2e_copy_program() {
  cp "$1" "$2/kasumiro"
  cp "$(dirname "$1")/kasumiro-gui" "$2/kasumiro-gui"
}

e2e_setup() {
  local size=${1:-1280x800}
  E2E_TMP=$(mktemp -d /tmp/kasumiro-e2e.XXXXXX)
  export HOME=$E2E_TMP/home XDG_CONFIG_HOME=$E2E_TMP/home/.config XDG_DATA_HOME=$E2E_TMP/home/.local/share
  export XDG_RUNTIME_DIR=$E2E_TMP/runtime XDG_CACHE_HOME=$E2E_TMP/home/.cache TMPDIR=$E2E_TMP/tmp
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$E2E_TMP/app" "$E2E_TMP/pics" "$E2E_TMP/tmp"
  chmod 700 "$XDG_RUNTIME_DIR"
  E2E_PICS=$E2E_TMP/pics
  # The program runs from a folder of its own, copied there alone.
  e2e_copy_program "$E2E_PROGRAM" "$E2E_TMP/app"
  E2E_APP=$E2E_TMP/app/kasumiro
  E2E_SETTINGS="$E2E_APP""_ユーザー設定.ini"
  # Xvfb picks a free display itself and names it on descriptor 3 once it listens.
  # E2E_DEPTH: the screen's bits a pixel (24 unless told); E2E_TCP=1: the program and the
  # tools reach the server over TCP on the loopback, as a remote display would be reached.
  local listen=(-nolisten tcp) n=
  [ -n "${E2E_TCP:-}" ] && listen=(-listen tcp -ac)
  Xvfb -displayfd 3 -screen 0 "${size}x${E2E_DEPTH:-24}" -noreset "${listen[@]}" \
    3>"$E2E_TMP/display" >"$E2E_TMP/xvfb.log" 2>&1 &
  E2E_XVFB_PID=$!
  for _ in $(seq 200); do
    n=$(cat "$E2E_TMP/display")
    [ -n "$n" ] || ! kill -0 "$E2E_XVFB_PID" 2>/dev/null && break
    sleep 0.05
  done
  [ -n "$n" ] || e2e_fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
  if [ -n "${E2E_TCP:-}" ]; then export DISPLAY="127.0.0.1:$n"; else export DISPLAY=":$n"; fi
  xdpyinfo >/dev/null 2>&1 || e2e_fail "Xvfb did not start"
  trap e2e_teardown EXIT
}

# The window manager, ready once it names itself on the root window (as EWMH managers do).
e2e_start_wm() {
  openbox >"$E2E_TMP/openbox.log" 2>&1 &
  E2E_WM_PID=$!
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$E2E_WM_PID" 2>/dev/null || break
    sleep 0.05
  done
  e2e_fail "openbox did not start: $(cat "$E2E_TMP/openbox.log")"
}

# A known, noisy picture (fixed seed) as the desktop, so an offset by one pixel shows.
e2e_paint_root() {
  local file=$1 w=$2 h=$3
  convert -seed 7 -size "${w}x${h}" xc:gray +noise Random -depth 8 "PNG24:$file"
  # display exits 1 after setting the root background here; check what the screen shows instead.
  display -window root "$file" 2>/dev/null || true
  import -window root "PNG24:$E2E_TMP/root-check.png"
  e2e_same_pixels "$file" "$E2E_TMP/root-check.png"
  E2E_DESKTOP=$file
}

# e2e_settings KEY=VALUE... writes the settings file beside the program copy.
e2e_settings() {
  { printf '\xEF\xBB\xBF[System]\r\n'; for kv in "$@"; do printf '%s\r\n' "$kv"; done; } >"$E2E_SETTINGS"
}

e2e_start_program() {
  "$E2E_APP" "$@" >"$E2E_TMP/program.log" 2>&1 &
  E2E_PID=$!
  E2E_WID=$(timeout 20 xdotool search --sync --onlyvisible --pid "$E2E_PID" --name '^Kasumiro' | head -n1) ||
    { cat "$E2E_TMP/program.log" >&2; e2e_fail "the main window did not appear"; }
  sleep 0.3
}

e2e_click_control() {
  local xy=${E2E_CONTROL[$1]:?unknown control $1}
  # shellcheck disable=SC2086
  xdotool mousemove --window "$E2E_WID" $xy click "${2:-1}"
}

e2e_pictures() { find "$E2E_PICS" -maxdepth 1 -type f \( -iname '*.png' -o -iname '*.jpg' \) | sort; }

e2e_wait_for_pictures() {
  local want=$1 timeout=${2:-10}
  for _ in $(seq $((timeout * 20))); do
    [ "$(e2e_pictures | wc -l)" -ge "$want" ] && return 0
    sleep 0.05
  done
  e2e_fail "expected $want picture(s), found: $(e2e_pictures | tr '\n' ' ')"
}

# e2e_same_pixels A B: exact equality of two pictures.
e2e_same_pixels() {
  local ae
  ae=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  [ "$ae" = "0" ] || e2e_fail "pixels differ ($ae): $1 vs $2"
}

e2e_crop() { convert "$1" -crop "$2" +repage "PNG24:$3"; }

# e2e_window_shot FILE [WxH+X+Y]: the main window's client area (or a part of it) as the screen shows it.
e2e_window_shot() {
  local X Y WIDTH HEIGHT part=${2:-}
  eval "$(xdotool getwindowgeometry --shell "$E2E_WID")"
  import -window root "PNG24:$E2E_TMP/root-shot.png"
  if [ -n "$part" ]; then
    local pw=${part%%x*} rest=${part#*x}
    local ph=${rest%%+*} offs=${rest#*+}
    local px=${offs%%+*} py=${offs#*+}
    e2e_crop "$E2E_TMP/root-shot.png" "${pw}x${ph}+$((X + px))+$((Y + py))" "$1"
  else
    e2e_crop "$E2E_TMP/root-shot.png" "${WIDTH}x${HEIGHT}+$X+$Y" "$1"
  fi
}

# e2e_differs A B: the two pictures are not pixel-equal.
e2e_differs() {
  local ae
  ae=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  [ "$ae" != "0" ] || e2e_fail "nothing changed between $1 and $2"
}

e2e_stop_program() {
  if [ -n "${E2E_PID:-}" ]; then
    kill "$E2E_PID" 2>/dev/null || true
    wait "$E2E_PID" 2>/dev/null || true
  fi
  E2E_PID=
}

e2e_teardown() {
  [ -n "${E2E_PID:-}" ] && kill -9 "$E2E_PID" 2>/dev/null
  [ -n "${E2E_WM_PID:-}" ] && kill "$E2E_WM_PID" 2>/dev/null
  [ -n "${E2E_XVFB_PID:-}" ] && kill "$E2E_XVFB_PID" 2>/dev/null
  true
  E2E_PID= E2E_WM_PID= E2E_XVFB_PID=
  wait 2>/dev/null
  [ "${1:-}" = keep ] || rm -rf "$E2E_TMP"
  trap - EXIT
}

# e2e_start_cups QUEUE...: a private cupsd (config, spool, logs and socket in a folder of its own) with
# one cups-pdf queue per name, the first as default; CUPS_SERVER leads every client to it.
# cupsd and the cups-pdf backend need root. Stop it with e2e_stop_cups.
e2e_start_cups() {
  [ "$(id -u)" -eq 0 ] || e2e_fail "the print test starts cupsd with the cups-pdf backend, which needs root"
  command -v cupsd >/dev/null && [ -x /usr/lib/cups/backend/cups-pdf ] ||
    e2e_fail "cupsd or cups-pdf is missing (cups, printer-driver-cups-pdf)"
  # Not under $E2E_TMP: the filters run as the lp user and must reach the spool.
  E2E_CUPS_DIR=$(mktemp -d /tmp/kasumiro-cups.XXXXXX)
  local c=$E2E_CUPS_DIR
  mkdir -p "$c/root" "$c/spool" "$c/cache" "$c/state" "$c/log" "$c/tmp"
  chmod 755 "$c" "$c/root" "$c/spool" "$c/cache" "$c/state" "$c/log"
  chmod 1777 "$c/tmp"
  cat >"$c/root/cups-files.conf" <<CONF
ServerRoot $c/root
RequestRoot $c/spool
CacheDir $c/cache
StateDir $c/state
TempDir $c/tmp
AccessLog $c/log/access_log
ErrorLog $c/log/error_log
PageLog $c/log/page_log
SystemGroup root
FileDevice No
CONF
  cat >"$c/root/cupsd.conf" <<CONF
LogLevel info
Listen $c/cups.sock
Browsing No
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  export CUPS_SERVER=$c/cups.sock
  cupsd -f -c "$c/root/cupsd.conf" -s "$c/root/cups-files.conf" >"$c/log/cupsd.out" 2>&1 &
  E2E_CUPS_PID=$!
  for _ in $(seq 100); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    sleep 0.05
  done
  lpstat -r 2>/dev/null | grep -q "is running" || { cat "$c/log/"* >&2; e2e_fail "cupsd did not start"; }
  local q
  for q in "$@"; do
    lpadmin -p "$q" -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null ||
      e2e_fail "could not add the queue $q"
  done
  lpadmin -d "$1"
}

e2e_stop_cups() {
  if [ -n "${E2E_CUPS_PID:-}" ]; then
    kill "$E2E_CUPS_PID" 2>/dev/null || true
    wait "$E2E_CUPS_PID" 2>/dev/null || true
  fi
  [ -n "${E2E_CUPS_DIR:-}" ] && rm -rf "$E2E_CUPS_DIR"
  E2E_CUPS_PID= E2E_CUPS_DIR=
}

# Where cups-pdf writes this user's jobs: the PDF folder in the home of the passwd entry (not $HOME).
e2e_cups_pdf_dir() { echo "$(getent passwd "$(id -un)" | cut -d: -f6)/PDF"; }

E2E_CONTROL[cb_AutoExec]="414 475"

# e2e_wait_for_file PATH [seconds]: waits until PATH exists.
e2e_wait_for_file() {
  local path=$1 timeout=${2:-10}
  for _ in $(seq $((timeout * 20))); do
    [ -e "$path" ] && return 0
    sleep 0.05
  done
  e2e_fail "no file $path"
}

# e2e_wait_for_no_file PATH [seconds]: waits until PATH is gone.
e2e_wait_for_no_file() {
  local path=$1 timeout=${2:-10}
  for _ in $(seq $((timeout * 20))); do
    [ -e "$path" ] || return 0
    sleep 0.05
  done
  e2e_fail "file still there: $path"
}

# ---- capture sound: a private PulseAudio server on a null sink, recorded from its monitor ----
E2E_CONTROL[chk_Sound]="542 44"
E2E_CONTROL[cmb_Sound]="559 68"
E2E_CONTROL[btn_Play]="633 68"

# Starts the server in this test's runtime folder; the program finds it through PULSE_SERVER.
e2e_start_pulse() {
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=null" \
    --load="module-native-protocol-unix" --log-target="file:$E2E_TMP/pulse.log" 2>/dev/null ||
    e2e_fail "PulseAudio did not start"
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  pactl info >/dev/null 2>&1 || e2e_fail "PulseAudio does not answer"
  # An idle null sink's monitor delivers almost nothing, so a silent stream keeps it running.
  pacat -p --raw --format=s16le --rate=44100 --channels=1 --latency-msec=20 --client-name=keepalive \
    /dev/zero >/dev/null 2>&1 &
  E2E_KEEPALIVE_PID=$!
}

# Stops the server by its pid file (a stopped daemon stays a zombie here, so never by name).
e2e_stop_pulse() {
  [ -n "${E2E_KEEPALIVE_PID:-}" ] && kill "$E2E_KEEPALIVE_PID" 2>/dev/null
  [ -n "${E2E_REC_PID:-}" ] && kill "$E2E_REC_PID" 2>/dev/null
  E2E_KEEPALIVE_PID= E2E_REC_PID=
  [ -n "${PULSE_SERVER:-}" ] && pulseaudio --kill 2>/dev/null
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 || return 0
    sleep 0.05
  done
}

# e2e_record_start FILE: raw 16-bit mono 44.1 kHz from the sink's monitor; parec needs a moment.
e2e_record_start() {
  parec -d null.monitor --raw --format=s16le --rate=44100 --channels=1 --latency-msec=20 >"$1" 2>/dev/null &
  E2E_REC_PID=$!
  sleep 1
}

e2e_record_stop() {
  sleep "${1:-0.5}"
  kill -INT "$E2E_REC_PID" 2>/dev/null
  wait "$E2E_REC_PID" 2>/dev/null
  E2E_REC_PID=
}

# e2e_measure FILE: prints "<length ms> <frequency Hz> <peak>" of the recorded sound.
e2e_measure() { python3 "$E2E_ROOT/tests/e2e/wavfreq.py" "$1"; }

# e2e_expect_sound FILE HZ MS TOLERANCE_MS: the recording holds one tone of that pitch (±3 Hz) and length.
e2e_expect_sound() {
  local got
  got=$(e2e_measure "$1")
  e2e_log "recorded: $got (want $2 Hz, $3 ms)"
  awk -v got="$got" -v hz="$2" -v ms="$3" -v tol="$4" 'BEGIN {
    split(got, v, " "); exit !(v[2] >= hz - 3 && v[2] <= hz + 3 && v[1] >= ms - tol && v[1] <= ms + tol) }' ||
    e2e_fail "expected $2 Hz for $3 ms, recorded $got"
}

e2e_expect_silence() {
  local got
  got=$(e2e_measure "$1")
  [ "${got%% *}" = "0.0" ] || e2e_fail "expected silence, recorded $got"
}

# Windows titled exactly "Kasumiro" other than the main window: the program's message boxes.
e2e_message_boxes() {
  xdotool search --onlyvisible --pid "$E2E_PID" --name '^Kasumiro$' 2>/dev/null | grep -vx "$E2E_WID" || true
}

# e2e_window_named TITLE [TIMEOUT]: the program's visible window with exactly this title (xdotool's
# own pattern match is unreliable with Japanese titles).
e2e_window_named() {
  local w
  for _ in $(seq $((${2:-10} * 10))); do
    for w in $(xdotool search --onlyvisible --pid "$E2E_PID" --name '.' 2>/dev/null); do
      [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# Looks the main window up again: Qt makes a new X window when a window that changed its
# stay-on-top style is shown again (after a capture hid it, say).
e2e_find_main_window() {
  local w
  for _ in $(seq 50); do
    for w in $(xdotool search --onlyvisible --pid "$E2E_PID" --name '.' 2>/dev/null); do
      case "$(xdotool getwindowname "$w" 2>/dev/null)" in
        Kasumiro　ver*) E2E_WID=$w; return 0 ;;
      esac
    done
    sleep 0.1
  done
  e2e_fail "the main window is gone"
}

# e2e_wait_for_no_window WID [seconds]: waits until the window is no longer shown.
e2e_wait_for_no_window() {
  for _ in $(seq $((${2:-10} * 20))); do
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
    sleep 0.05
  done
  e2e_fail "window $1 is still shown"
}

# e2e_close_expecting_clean_exit [SECONDS]: closes the main window as a user would and checks that
# the program then ends on its own with status 0.
e2e_close_expecting_clean_exit() {
  local limit=${1:-5} status=0
  wmctrl -i -c "$E2E_WID"
  for _ in $(seq $((limit * 20))); do kill -0 "$E2E_PID" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$E2E_PID" 2>/dev/null && e2e_fail "the program did not end when its window was closed"
  wait "$E2E_PID" || status=$?
  E2E_PID=
  [ "$status" -eq 0 ] || { cat "$E2E_TMP/program.log" >&2; e2e_fail "the program ended with status $status"; }
}
