#!/usr/bin/env bash
# The data-control clipboard on a headless sway, driven by clipboard_check (built beside the
# program) with no window at all, as after a hot-key capture in the background:
# - every picture kind pastes pixel-exact through wl-paste, offered as image/png only, and each
#   new picture replaces the one before; a null picture is refused;
# - a paste client that stops reading neither stops the next paste nor keeps its pipe open
#   (closed when the client dies, given up on when it stalls);
# - another client taking the selection is noticed; image() then reads its PNG, and gives null
#   for text, for bytes that are no PNG, and (within a bounded wait) for an owner that never answers;
# - while sway hangs, neither call blocks for long;
# - when sway goes away, setImage fails with a message and image() gives null, without a crash.
#   e2e_wayland_clipboard.sh <program>   (clipboard_check is looked for in the program's folder)
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/wayland_lib.sh"
wl_have_sway || { echo "SKIP: sway is not installed"; exit 77; }
CLIP_CHECK=${KASUMIRO_CLIPBOARD_CHECK:-$(dirname "$E2E_PROGRAM")/clipboard_check}
[ -x "$CLIP_CHECK" ] || e2e_fail "$CLIP_CHECK is missing (build the target clipboard_check)"

wl_setup

# --- the checker, resident, on two fifos ---------------------------------------------------------
mkfifo "$E2E_TMP/clip.in" "$E2E_TMP/clip.out"
QT_QPA_PLATFORM=offscreen "$CLIP_CHECK" <"$E2E_TMP/clip.in" >"$E2E_TMP/clip.out" 2>"$E2E_TMP/program.log" &
CLIP_PID=$!
wl_track_pid "$CLIP_PID"
exec {CLIP_IN}>"$E2E_TMP/clip.in" {CLIP_OUT}<"$E2E_TMP/clip.out"
CLIP_LOST=0  # "lost" lines seen since the last clip_forget_lost

# clip_line: the checker's next line other than "lost" (counted) into CLIP_ANSWER.
clip_line() {
  for ((;;)); do
    CLIP_ANSWER=
    read -r -t 15 -u "$CLIP_OUT" CLIP_ANSWER ||
      e2e_fail "clipboard_check did not answer (alive: $(wl_alive "$CLIP_PID" && echo yes || echo no))"
    [ "$CLIP_ANSWER" = lost ] || return 0
    CLIP_LOST=$((CLIP_LOST + 1))
  done
}
# clip COMMAND...: one command, its answer in CLIP_ANSWER.
clip() {
  wl_alive "$CLIP_PID" || e2e_fail "clipboard_check is no longer running"
  echo "$*" >&"$CLIP_IN"
  clip_line
}
# clip_expect PATTERN COMMAND...: the answer must match the shell pattern.
clip_expect() {
  local pattern=$1
  shift
  clip "$@"
  # shellcheck disable=SC2053
  [[ $CLIP_ANSWER == $pattern ]] || e2e_fail "'$*' answered '$CLIP_ANSWER', expected '$pattern'"
}
# clip_wait_lost: the checker reports that another client took the selection, and no longer
# claims it.
clip_saw_lost() {
  clip_expect 'owns *' owns  # a "lost" sent before this answer is counted on the way
  [ "$CLIP_LOST" -gt 0 ]
}
clip_wait_lost() {
  wl_poll 10 clip_saw_lost || e2e_fail "the checker did not report the selection as lost ($CLIP_ANSWER)"
  [ "$CLIP_ANSWER" = "owns no" ] || clip_expect 'owns no' owns
  CLIP_LOST=0
}
# clip_fds: the number of descriptors the checker has open, into CLIP_FDS.
clip_fds() {
  clip_expect '[0-9]*' fds
  CLIP_FDS=$CLIP_ANSWER
}
# stop_paste_client PID: wl-paste and the cat it runs to copy the data out.
stop_paste_client() {
  local helpers
  helpers=$(pgrep -P "$1" || true)
  # shellcheck disable=SC2086  # one pid a word
  wl_stop $helpers "$1" || true  # || keeps errexit out of wl_stop's reaping
}
# paste_png FILE: the clipboard's image/png into FILE, within 10 s.
paste_png() { timeout 10 wl-paste --no-newline --type image/png >"$1" 2>"$E2E_TMP/wl-paste.log"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

clip_line
[ "$CLIP_ANSWER" = ready ] || e2e_fail "clipboard_check did not start: $CLIP_ANSWER $(cat "$E2E_TMP/program.log")"

# --- pictures of every kind, each replacing the one before ---------------------------------------
# name | how ImageMagick makes it
PICTURES=(
  "noise|-size 1920x1080 -seed 7 xc:gray +noise Random -alpha off -depth 8 -define png:color-type=2"
  "one-pixel|-size 1x1 xc:#12ab34 -depth 8 -define png:color-type=2"
  "translucent|-size 300x200 gradient:red-blue -alpha set -channel A -evaluate set 40% +channel -depth 8 -define png:color-type=6"
  "tall-flat|-size 3x5000 xc:white -depth 8 -define png:color-type=2"
)
previous=
for row in "${PICTURES[@]}"; do
  name=${row%%|*}
  picture=$E2E_TMP/$name.png
  # shellcheck disable=SC2086  # the options are words
  /usr/bin/convert ${row#*|} "$picture" || e2e_fail "could not make $name"
  e2e_log "$name: set, offered as image/png only, pasted pixel-exact"
  start=$(now_ms)
  clip_expect 'set *' set "$picture"
  set_line=$CLIP_ANSWER
  paste_png "$E2E_TMP/pasted.png" || e2e_fail "$name: wl-paste failed: $(cat "$E2E_TMP/wl-paste.log")"
  e2e_log "$name: $set_line; pasted by wl-paste $(($(now_ms) - start)) ms after the command"
  e2e_same_pixels "$E2E_TMP/pasted.png" "$picture"
  types=$(timeout 10 wl-paste --list-types) || e2e_fail "$name: wl-paste --list-types failed"
  [ "$types" = image/png ] || e2e_fail "$name: offered types are '$types'"
  [ -z "$previous" ] || [ "$(wl_pixels_differ "$E2E_TMP/pasted.png" "$previous")" != 0 ] ||
    e2e_fail "$name: the paste still shows the picture before"
  e2e_log "$name: image() while the picture is ours gives it back"
  clip_expect 'owns yes' owns
  clip_expect 'got *' get "$E2E_TMP/own.png"
  e2e_same_pixels "$E2E_TMP/own.png" "$picture"
  previous=$picture
done
[ "$CLIP_LOST" = 0 ] || e2e_fail "replacing our own picture was reported as a lost selection"

e2e_log "a null picture is refused and leaves the last one on the clipboard"
clip_expect 'error: *' set-null
paste_png "$E2E_TMP/pasted.png" || e2e_fail "no paste after a refused picture: $(cat "$E2E_TMP/wl-paste.log")"
e2e_same_pixels "$E2E_TMP/pasted.png" "$previous"

# --- paste clients that stop reading --------------------------------------------------------------
e2e_log "a paste client that stops reading does not stop the next paste"
clip_expect 'set *' set "$E2E_TMP/noise.png"
clip_fds
idle_fds=$CLIP_FDS
# The client writes into a fifo nobody reads (we hold it open read-write, so its open does not
# block): after 64 KiB it stops reading from the checker's pipe, which then fills up too.
mkfifo "$E2E_TMP/unread"
exec {UNREAD}<>"$E2E_TMP/unread"
wl-paste --no-newline --type image/png >"$E2E_TMP/unread" 2>/dev/null &
STALLED_PID=$!
wl_track_pid "$STALLED_PID"
stalled_open() { clip_fds && [ "$CLIP_FDS" -gt "$idle_fds" ]; }
wl_poll 10 stalled_open || e2e_fail "the stalled paste never reached the checker"
paste_png "$E2E_TMP/pasted.png" || e2e_fail "the paste after a stalled one failed: $(cat "$E2E_TMP/wl-paste.log")"
e2e_same_pixels "$E2E_TMP/pasted.png" "$E2E_TMP/noise.png"
wl_alive "$STALLED_PID" || e2e_fail "the stalled paste client ended by itself; the case proves nothing"

e2e_log "its pipe closes as soon as the client dies"
stop_paste_client "$STALLED_PID"
back_to_idle() { clip_fds && [ "$CLIP_FDS" = "$idle_fds" ]; }
wl_poll 3 back_to_idle || e2e_fail "the dead client's pipe stays open ($CLIP_FDS descriptors, $idle_fds before)"
paste_png "$E2E_TMP/pasted.png" || e2e_fail "the paste after a killed client failed"
e2e_same_pixels "$E2E_TMP/pasted.png" "$E2E_TMP/noise.png"

e2e_log "a client that stays stalled is given up on after a few seconds"
wl-paste --no-newline --type image/png >"$E2E_TMP/unread" 2>/dev/null &
STALLED_PID=$!
wl_track_pid "$STALLED_PID"
wl_poll 10 stalled_open || e2e_fail "the second stalled paste never reached the checker"
start=$(now_ms)
wl_poll 12 back_to_idle || e2e_fail "the stalled paste keeps its pipe open ($CLIP_FDS descriptors, $idle_fds before)"
e2e_log "given up after $(($(now_ms) - start)) ms"
wl_alive "$STALLED_PID" || e2e_fail "the stalled client ended by itself; the case proves nothing"
stop_paste_client "$STALLED_PID"
exec {UNREAD}<&-
clip_expect 'owns yes' owns

# --- other clients taking the selection -----------------------------------------------------------
e2e_log "another client's PNG: our picture is reported lost, image() reads theirs"
/usr/bin/convert -size 640x480 -seed 9 xc:gray +noise Random -alpha off -depth 8 -define png:color-type=2 "$E2E_TMP/theirs.png"
wl-copy --foreground --type image/png <"$E2E_TMP/theirs.png" &
OTHER_PID=$!
wl_track_pid "$OTHER_PID"
clip_wait_lost
clip_expect 'got 640x480' get "$E2E_TMP/read.png"
e2e_same_pixels "$E2E_TMP/read.png" "$E2E_TMP/theirs.png"

e2e_log "an owner that never answers: image() gives null within its bounded wait"
kill -STOP "$OTHER_PID"
start=$(now_ms)
clip_expect null get "$E2E_TMP/read.png"
took=$(($(now_ms) - start))
kill -CONT "$OTHER_PID"
e2e_log "null after $took ms"
[ "$took" -lt 3000 ] || e2e_fail "image() waited $took ms on a silent owner"
wl_stop "$OTHER_PID" || true

# Selections of other kinds: our picture is set, then wl-copy takes the selection with these
# arguments.
declare -A OTHERS=(
  [text]="hello from wl-copy"
  [not-a-png]="--type image/png this is no PNG"
)
for kind in "${!OTHERS[@]}"; do
  e2e_log "someone else copies $kind: image() gives null"
  clip_expect 'set *' set "$E2E_TMP/one-pixel.png"
  # shellcheck disable=SC2086  # the options are words
  wl-copy --foreground ${OTHERS[$kind]} &
  OTHER_PID=$!
  wl_track_pid "$OTHER_PID"
  clip_wait_lost
  clip_expect null get "$E2E_TMP/read.png"
  wl_stop "$OTHER_PID" || true
done
[ "$(timeout 10 wl-paste --list-types 2>&1 || true)" != image/png ] ||
  e2e_fail "the clipboard still offers our picture after others took it"

# --- the compositor hangs ---------------------------------------------------------------------------
e2e_log "sway hangs: image() gives null within its bounded wait, setImage returns at once"
kill -STOP "$WL_SWAY_PID"
start=$(now_ms)
clip_expect null get "$E2E_TMP/read.png"
took=$(($(now_ms) - start))
start=$(now_ms)
clip_expect 'set *' set "$E2E_TMP/one-pixel.png"
set_took=$(($(now_ms) - start))
kill -CONT "$WL_SWAY_PID"
e2e_log "image() null after $took ms, setImage answered in $set_took ms"
[ "$took" -lt 3000 ] || e2e_fail "image() waited $took ms on a hung compositor"
[ "$set_took" -lt 1000 ] || e2e_fail "setImage waited $set_took ms on a hung compositor"
e2e_log "once sway goes on, the picture set meanwhile pastes"
paste_png "$E2E_TMP/pasted.png" || e2e_fail "no paste after the hang: $(cat "$E2E_TMP/wl-paste.log")"
e2e_same_pixels "$E2E_TMP/pasted.png" "$E2E_TMP/one-pixel.png"

# --- the compositor goes away ---------------------------------------------------------------------
e2e_log "sway ends: setImage fails with a message, image() gives null, the checker lives on"
clip_expect 'set *' set "$E2E_TMP/translucent.png"
wl_stop "$WL_SWAY_PID" || true
WL_SWAY_PID=
clip_expect 'error: *' set "$E2E_TMP/one-pixel.png"
e2e_log "setImage: $CLIP_ANSWER"
[[ $CLIP_ANSWER == *Wayland* ]] || e2e_fail "the message does not name the cause: $CLIP_ANSWER"
clip_expect null get "$E2E_TMP/read.png"
clip_expect 'owns no' owns
wl_alive "$CLIP_PID" || e2e_fail "the checker ended"
e2e_log "the checker tears the clipboard down and ends cleanly"
clip_expect bye quit
wl_poll 10 wl_all_gone "$CLIP_PID" || e2e_fail "the checker did not end after quit"
status=0
wait "$CLIP_PID" || status=$?
[ "$status" = 0 ] || { cat "$E2E_TMP/program.log" >&2; e2e_fail "the checker ended with status $status"; }

echo "e2e_wayland_clipboard: passed"
