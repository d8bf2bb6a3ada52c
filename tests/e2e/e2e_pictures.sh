#!/usr/bin/env bash
# The saved pictures on a real desktop: ticking the size cap and typing a cap of 1 MB, a capture
# over the cap sends the oldest pictures to the freedesktop trash; a double click opens a picture
# in the desktop's viewer (xdg-open with a mime default); a right click puts the exact picture on
# the clipboard; Shift + right click starts the basic editor, then a program picked in "指定".
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1280x800
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800

# Client-area points of this test's controls (group box origin + control place).
E2E_CONTROL[chk_Capa]="30 422"        # the tick box itself, not the middle of the wide control
E2E_CONTROL[edt_Capa]="250 422"
E2E_CONTROL[rdo2]="102 481"
E2E_CONTROL[btn_Editor]="172 481"
row_point() { echo "124 $((66 + 2 + 17 * $1 + 8))"; }  # centre of list row N (0 at the top)

# Programs that record how they were started: working folder and each argument on its own line.
mkdir -p "$E2E_TMP/bin"
make_recorder() {
  cat >"$E2E_TMP/bin/$1" <<EOF
#!/bin/sh
{ printf 'cwd=%s\n' "\$(pwd -P)"; for a in "\$@"; do printf 'arg=%s\n' "\$a"; done; } >"$E2E_TMP/$1.log.part"
mv "$E2E_TMP/$1.log.part" "$E2E_TMP/$1.log"
EOF
  chmod +x "$E2E_TMP/bin/$1"
}
make_recorder viewer
make_recorder kolourpaint # first in the search order of basic editors, so it stands in for Paint
make_recorder my-editor
export PATH="$E2E_TMP/bin:$PATH"
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Test viewer\nExec=%s %%f\nMimeType=image/png;image/jpeg;\n' \
  "$E2E_TMP/bin/viewer" >"$XDG_DATA_HOME/applications/test-viewer.desktop"
printf '[Default Applications]\nimage/png=test-viewer.desktop\nimage/jpeg=test-viewer.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

wait_for_file() {
  for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.05; done
  e2e_fail "$2"
}
# expect_started NAME PICTURE: NAME ran once, in the pictures' folder, with PICTURE as its one argument.
expect_started() {
  wait_for_file "$E2E_TMP/$1.log" "$1 was not started"
  printf 'cwd=%s\narg=%s\n' "$(cd "$E2E_PICS" && pwd -P)" "$2" | diff - "$E2E_TMP/$1.log" >&2 ||
    e2e_fail "$1 started with other arguments"
  rm "$E2E_TMP/$1.log"
}
settings_value() { sed -n "s/^$1=\(.*\)\r$/\1/p" "$E2E_SETTINGS"; }
visible_windows() { xdotool search --onlyvisible --pid "$E2E_PID" 2>/dev/null | wc -l; }

# Five old pictures of about 230 kB each (noise does not compress); the capture adds about 310 kB,
# so two pictures must go for the folder to fit in 1 MB.
for i in 1 2 3 4 5; do
  convert -seed "$i" -size 300x300 xc:gray +noise Random -depth 8 \
    "PNG24:$E2E_PICS/2020-01-01_00-00-0${i}_000_固定範囲(キー).png"
done
cp -r "$E2E_PICS" "$E2E_TMP/originals"
# A private temporary folder keeps this copy's single-instance socket apart from other runs.
export TMPDIR=$E2E_TMP/tmp
mkdir -p "$TMPDIR"
e2e_settings "Folder=$E2E_PICS" X=700 Y=40 W=400 H=300 FolderCapacitySize=100
e2e_start_program

e2e_log "ticking the cap shows the notice"
e2e_click_control chk_Capa
for _ in $(seq 100); do [ "$(visible_windows)" -ge 2 ] && break; sleep 0.05; done
[ "$(visible_windows)" -ge 2 ] || e2e_fail "no notice after ticking the cap"
xdotool key Return
for _ in $(seq 100); do [ "$(visible_windows)" -eq 1 ] && break; sleep 0.05; done
[ "$(settings_value FolderCapacityEnabled)" = 1 ] || e2e_fail "the cap switch was not stored"

e2e_log "typing a cap of 1 MB; it is stored when the pointer leaves the field"
e2e_click_control edt_Capa
xdotool key ctrl+a
xdotool type "1"
[ "$(settings_value FolderCapacitySize)" = 100 ] || e2e_fail "stored before the pointer left"
xdotool mousemove --window "$E2E_WID" 100 700
sleep 0.3
[ "$(settings_value FolderCapacitySize)" = 1 ] || e2e_fail "the cap was not stored on leaving"

e2e_log "a capture over the cap moves the oldest pictures to the trash"
e2e_click_control btn_ShotRect
trash=$XDG_DATA_HOME/Trash
for _ in $(seq 200); do [ "$(ls "$trash/files" 2>/dev/null | wc -l)" -ge 2 ] && break; sleep 0.05; done
sleep 0.3
# What should go: the oldest names, until the rest is within 1048576 bytes.
mapfile -t listed < <(ls "$E2E_PICS" "$trash/files" 2>/dev/null | grep -E '\.(png|jpg)$' | sort)
total=0
for f in "${listed[@]}"; do
  p=$E2E_PICS/$f; [ -e "$p" ] || p=$trash/files/$f
  total=$((total + $(stat -c %s "$p")))
done
expected=()
for f in "${listed[@]}"; do
  [ "$total" -le 1048576 ] && break
  expected+=("$f")
  p=$E2E_PICS/$f; [ -e "$p" ] || p=$trash/files/$f
  total=$((total - $(stat -c %s "$p")))
done
[ "${#expected[@]}" -ge 2 ] || e2e_fail "test set-up: expected two pictures over the cap, got ${#expected[@]}"
[ "$(ls "$trash/files" | sort)" = "$(printf '%s\n' "${expected[@]}")" ] ||
  e2e_fail "trash holds: $(ls "$trash/files" | tr '\n' ' ')"
for f in "${expected[@]}"; do
  [ ! -e "$E2E_PICS/$f" ] || e2e_fail "$f is still in the folder"
  cmp -s "$trash/files/$f" "$E2E_TMP/originals/$f" || e2e_fail "$f changed on its way to the trash"
  info=$trash/info/$f.trashinfo
  [ "$(sed -n 1p "$info")" = "[Trash Info]" ] || e2e_fail "bad header in $info"
  path=$(sed -n 's/^Path=//p' "$info")
  decoded=$(printf '%b' "${path//%/\\x}")
  [ "$decoded" = "$E2E_PICS/$f" ] || e2e_fail "Path in $info is $decoded"
  grep -Eq '^DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$' "$info" ||
    e2e_fail "bad DeletionDate in $info"
done
[ "$(stat -c %a "$trash")" = 700 ] || e2e_fail "the trash is not private"
mapfile -t shown < <(ls "$E2E_PICS" | sort -r)  # the list: newest first
[ "${#shown[@]}" -eq $((${#listed[@]} - ${#expected[@]})) ] || e2e_fail "${#shown[@]} pictures left"
[ "${#shown[@]}" -ge 3 ] || e2e_fail "test set-up: fewer than 3 pictures left"

e2e_log "a right click on the third item puts that picture on the clipboard"
# shellcheck disable=SC2046
xdotool mousemove --window "$E2E_WID" $(row_point 2) click 3
sleep 0.5
xclip -selection clipboard -t image/png -o >"$E2E_TMP/clip.png" || e2e_fail "nothing on the clipboard"
e2e_same_pixels "$E2E_TMP/clip.png" "$E2E_PICS/${shown[2]}"

e2e_log "a double click opens the picture in the desktop's viewer"
# shellcheck disable=SC2046
xdotool mousemove --window "$E2E_WID" $(row_point 0) click --repeat 2 --delay 60 1
wait_for_file "$E2E_TMP/viewer.log" "the viewer was not started"
grep -qxF "arg=$E2E_PICS/${shown[0]}" "$E2E_TMP/viewer.log" || e2e_fail "the viewer got: $(cat "$E2E_TMP/viewer.log")"

e2e_log "Shift + right click with ペイント starts the basic editor"
# shellcheck disable=SC2046
xdotool mousemove --window "$E2E_WID" $(row_point 1) keydown shift click 3 keyup shift
expect_started kolourpaint "$E2E_PICS/${shown[1]}"

e2e_log "picking a program for 任意 in the dialog"
e2e_click_control rdo2
sleep 0.3
[ "$(settings_value rdo1)-$(settings_value rdo2)" = 0-1 ] || e2e_fail "the editor choice was not stored"
e2e_click_control btn_Editor
for _ in $(seq 100); do [ "$(visible_windows)" -ge 2 ] && break; sleep 0.05; done
[ "$(visible_windows)" -ge 2 ] || e2e_fail "the file dialog did not open"
sleep 0.5
xdotool type --delay 20 "$E2E_TMP/bin/my-editor"
sleep 0.3
xdotool key Return
for _ in $(seq 100); do [ "$(visible_windows)" -eq 1 ] && break; sleep 0.05; done
[ "$(visible_windows)" -eq 1 ] || { xdotool key Return; sleep 0.5; }  # a completion list took the first Return
[ "$(settings_value EditorAppPath)" = "$E2E_TMP/bin/my-editor" ] ||
  e2e_fail "EditorAppPath is '$(settings_value EditorAppPath)'"

e2e_log "Shift + right click with 任意 starts the picked program"
# shellcheck disable=SC2046
xdotool mousemove --window "$E2E_WID" $(row_point 2) keydown shift click 3 keyup shift
expect_started my-editor "$E2E_PICS/${shown[2]}"

import -window "$E2E_WID" "$E2E_TMP/window.png"
[ -n "${E2E_KEEP_WINDOW:-}" ] && cp "$E2E_TMP/window.png" "$E2E_KEEP_WINDOW"
e2e_stop_program
echo "e2e_pictures: 1 passed, 0 failed"
