#!/usr/bin/env bash
# Start at logon: ticking "ログイン時に自動実行する" writes an XDG autostart entry that a
# desktop-entry launcher (gio) starts exactly as a session would, from a folder whose name holds
# blanks, quotes and "$": the program comes up and minimises itself. Starting a moved copy points
# the entry at it; unticking removes the entry.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"
command -v gio >/dev/null || e2e_fail "gio (libglib2.0-bin) is needed to launch the entry"
command -v desktop-file-validate >/dev/null || e2e_fail "desktop-file-validate (desktop-file-utils) is needed"

e2e_setup 1280x800
e2e_start_wm
entry=$XDG_CONFIG_HOME/autostart/Kasumiro.desktop

# A copy of the program in a folder that a careless Exec line would split or expand.
odd_dir="$E2E_TMP/my \"odd\" 'apps' \$HOME"
mkdir -p "$odd_dir"
e2e_copy_program "$E2E_APP" "$odd_dir"
E2E_APP=$odd_dir/kasumiro

e2e_log "ticking the box writes the entry"
e2e_start_program
[ ! -e "$entry" ] || e2e_fail "an entry exists before the box was ticked"
e2e_click_control cb_AutoExec
e2e_wait_for_file "$entry"
desktop-file-validate "$entry" || e2e_fail "desktop-file-validate rejects the autostart entry"
want_exec="Exec=\"$E2E_TMP/my \\\\\"odd\\\\\" 'apps' \\\\\$HOME/kasumiro\" /min"
grep -qxF "$want_exec" "$entry" || e2e_fail "got $(grep '^Exec=' "$entry"), want $want_exec"
grep -qx 'Type=Application' "$entry" && grep -qx 'Name=Kasumiro' "$entry" || e2e_fail "entry lacks Type or Name"
[ -z "$(find "$XDG_CONFIG_HOME/autostart" -name '.*')" ] || e2e_fail "temporary file left beside the entry"
[ ! -e "$odd_dir/kasumiro_ユーザー設定.ini" ] || e2e_fail "the settings file was written for the logon entry"
e2e_stop_program

e2e_log "the session starts the entry: the window shows, then minimises itself"
gio launch "$entry" >"$E2E_TMP/launch.log" 2>&1 || { cat "$E2E_TMP/launch.log" >&2; e2e_fail "gio launch"; }
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kasumiro' | head -n1) ||
  e2e_fail "the window did not appear after the launch"
E2E_PID=$(xdotool getwindowpid "$wid")
# The client became the window beside it, and the process still shows as the client it started.
[ "$(readlink "/proc/$E2E_PID/exe")" = "$odd_dir/kasumiro-gui" ] ||
  e2e_fail "launched $(readlink "/proc/$E2E_PID/exe"), not the copy in the odd folder"
mapfile -d '' argv <"/proc/$E2E_PID/cmdline"
[ "${argv[0]}" = "$odd_dir/kasumiro" ] || e2e_fail "the process shows as ${argv[0]}"
[ "${#argv[@]}" -eq 2 ] && [ "${argv[1]}" = "/min" ] || e2e_fail "arguments: ${argv[*]:1}"
minimised=
for _ in $(seq 60); do
  [[ $(xprop -id "$wid" WM_STATE 2>/dev/null) == *'window state: Iconic'* ]] && { minimised=1; break; }
  sleep 0.05
done
[ -n "$minimised" ] || e2e_fail "the window was not minimised within 3 seconds"
grep -qxF "$want_exec" "$entry" || e2e_fail "the start at logon changed the entry: $(grep '^Exec=' "$entry")"
launched=$E2E_PID
e2e_stop_program
# Not our child, so no wait: watch it go before the next copy starts, or that one would be the second.
for _ in $(seq 100); do [ -e "/proc/$launched" ] || break; sleep 0.05; done
[ ! -e "/proc/$launched" ] || e2e_fail "the launched program did not end"

e2e_log "a moved copy started by hand finds the entry, ticks the box and points the entry at itself"
mkdir -p "$E2E_TMP/moved"
e2e_copy_program "$E2E_APP" "$E2E_TMP/moved"
E2E_APP=$E2E_TMP/moved/kasumiro
e2e_start_program
for _ in $(seq 100); do
  grep -qxF "Exec=$E2E_APP /min" "$entry" && break
  sleep 0.05
done
grep -qxF "Exec=$E2E_APP /min" "$entry" || e2e_fail "entry not rewritten: $(grep '^Exec=' "$entry")"
desktop-file-validate "$entry" || e2e_fail "desktop-file-validate rejects the rewritten entry"
# Read it whole first: grep -q ending early would make xprop fail on a closed pipe.
icon_property=$(xprop -id "$E2E_WID" _NET_WM_ICON)
grep -q 'Icon (48 x 48)' <<<"$icon_property" || e2e_fail "the window carries no program icon"
import -window "$E2E_WID" "$E2E_TMP/window.png"
[ -n "${E2E_KEEP_WINDOW:-}" ] && cp "$E2E_TMP/window.png" "$E2E_KEEP_WINDOW"

e2e_log "unticking removes the entry"
e2e_click_control cb_AutoExec
e2e_wait_for_no_file "$entry"
[ -z "$(find "$XDG_CONFIG_HOME/autostart" -mindepth 1)" ] || e2e_fail "something left in the autostart folder"
e2e_stop_program
echo "e2e_autostart: passed"
