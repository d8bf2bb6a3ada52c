#!/usr/bin/env bash
# The program on a headless sway: a native Wayland window with its title, a click and a key
# reach its controls (seen in the settings file), and closing the window ends it cleanly.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/wayland_lib.sh"
wl_have_sway || { echo "SKIP: sway is not installed"; exit 77; }

wl_setup
e2e_settings "Folder=$E2E_PICS" "MyOwnKey=survives"
wl_start_input
wl_start_program

e2e_log "a native Wayland window with the program's title and size"
[ "$WL_SHELL" = xdg_shell ] || e2e_fail "the window is a $WL_SHELL client, not a native Wayland one"
[ "$WL_APP_ID" = kasumiro ] || e2e_fail "app_id is '$WL_APP_ID'"
[ "$WL_TITLE" = "Kasumiro　ver.1.40　　※このアプリはサイズ変更可能です" ] || e2e_fail "title is '$WL_TITLE'"
[ "${WL_WIN_W}x$WL_WIN_H" = 669x537 ] || e2e_fail "client area is ${WL_WIN_W}x$WL_WIN_H"

e2e_log "the window is painted over the desktop"
wl_window_shot "$E2E_TMP/window.png"
/usr/bin/convert "$WL_BACKGROUND" -crop "${WL_WIN_W}x$WL_WIN_H+$WL_WIN_X+$WL_WIN_Y" +repage "PNG24:$E2E_TMP/under.png"
[ "$(wl_pixels_differ "$E2E_TMP/window.png" "$E2E_TMP/under.png")" -gt $((WL_WIN_W * WL_WIN_H * 9 / 10)) ] ||
  e2e_fail "the desktop shows through the window"
# Controls and text, not a flat fill.
[ "$(identify -format %k "$E2E_TMP/window.png")" -gt 8 ] || e2e_fail "the window is a flat fill"

e2e_log "the pointer ticks the clipboard box, the keyboard unticks and ticks it again"
wl_click_control cb_Key1_ToClipboard
wl_wait_settings ToClipboard1Enabled=1
# The click gave the box the focus: Space toggles it.
wl_key space
wl_wait_settings ToClipboard1Enabled=0
wl_key space
wl_wait_settings ToClipboard1Enabled=1 MyOwnKey=survives

e2e_log "closing the window ends the program with status 0"
wl_close_expecting_clean_exit
echo "e2e_wayland_smoke: 1 passed, 0 failed"
