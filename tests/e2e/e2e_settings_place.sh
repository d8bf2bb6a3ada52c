#!/usr/bin/env bash
# Where the settings file lives, as an ordinary user meets it (uid 65534 when the tests run as root):
#  - a copy in a folder of the user's keeps its file beside it, nothing goes to the config folder;
#  - a copy in a folder the user cannot write keeps it in $XDG_CONFIG_HOME/kasumiro/, reads it back
#    at the next start, and writes the window position there at close;
#  - a file that already stands beside a copy the user cannot write is still the one in use, with
#    its read-only rules: a change is refused with a message and nothing goes elsewhere.
# --help names the file in use each time.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/as_user_lib.sh"
E2E_PROGRAM=${1:-$E2E_PROGRAM}
e2e_setup 1024x768
e2e_user_setup
e2e_start_wm

apps=$E2E_USER_HOME/apps
mkdir -p "$apps"
e2e_user_own "$apps"
# copy_to FOLDER users|root: a copy of the program in a folder the user may write, or may not.
copy_to() {
  mkdir -p "$1"
  e2e_copy_program "$E2E_PROGRAM" "$1"
  chmod 755 "$1/kasumiro" "$1/kasumiro-gui"
  if [ "$2" = users ]; then e2e_user_own "$1"; else chmod 555 "$1"; fi
}
expect_help_names() {
  local got
  got=$(e2e_user_run "$1" --help | sed -n 's/^Settings file: //p')
  [ "$got" = "$2" ] || e2e_fail "--help of $1 names $got, want $2"
}

e2e_log "a copy in a folder of the user's keeps its settings beside it"
copy_to "$apps/portable" users
beside="$apps/portable/kasumiro_ユーザー設定.ini"
expect_help_names "$apps/portable/kasumiro" "$beside"
e2e_user_start "$apps/portable/kasumiro"
e2e_click_control cb_Key1_ToClipboard
e2e_wait_for_file "$beside"
e2e_expect_value "$beside" ToClipboard1Enabled 1
e2e_expect_no_box
e2e_close_expecting_clean_exit
[ ! -e "$E2E_USER_CONFIG/kasumiro" ] || e2e_fail "a portable copy made $E2E_USER_CONFIG/kasumiro"

e2e_log "a copy in a folder the user cannot write keeps them in the config folder"
copy_to "$apps/installed" root
expect_help_names "$apps/installed/kasumiro" "$E2E_USER_SETTINGS"
e2e_user_start "$apps/installed/kasumiro"
e2e_expect_no_box
[ ! -e "$E2E_USER_SETTINGS" ] || e2e_fail "the settings file was written before any change"
e2e_click_control cb_Key1_ToClipboard
e2e_wait_for_file "$E2E_USER_SETTINGS"
e2e_expect_value "$E2E_USER_SETTINGS" ToClipboard1Enabled 1
e2e_expect_no_box
e2e_close_expecting_clean_exit
grep -q '^Top2=' "$E2E_USER_SETTINGS" || e2e_fail "the window position was not written at close"
[ -z "$(ls -A "$apps/installed" | grep -vx -e kasumiro -e kasumiro-gui)" ] || e2e_fail "files beside the installed copy: $(ls "$apps/installed")"
[ "$(stat -c %a "$E2E_USER_CONFIG/kasumiro")" = 700 ] || e2e_fail "the config folder is not the user's alone"

e2e_log "the next start reads them back: a second click unticks the box"
e2e_user_start "$apps/installed/kasumiro"
e2e_click_control cb_Key1_ToClipboard
for _ in $(seq 100); do grep -qx $'ToClipboard1Enabled=0\r' "$E2E_USER_SETTINGS" && break; sleep 0.05; done
e2e_expect_value "$E2E_USER_SETTINGS" ToClipboard1Enabled 0
e2e_expect_no_box
e2e_close_expecting_clean_exit

e2e_log "a file beside a copy the user cannot write is still used, read-only"
copy_to "$apps/shared" root
shared="$apps/shared/kasumiro_ユーザー設定.ini"
chmod 755 "$apps/shared"
printf '\xEF\xBB\xBF[System]\r\nPNGorJPGNumber=1\r\nMine=kept\r\n' >"$shared"
chmod 644 "$shared"
chmod 555 "$apps/shared"
cp "$shared" "$E2E_TMP/shared-before.ini"
rm -rf "$E2E_USER_CONFIG/kasumiro"
expect_help_names "$apps/shared/kasumiro" "$shared"
e2e_user_start "$apps/shared/kasumiro"
e2e_expect_no_box
e2e_click_control cb_Key1_ToClipboard
for _ in $(seq 100); do [ -n "$(e2e_message_boxes)" ] && break; sleep 0.05; done
[ -n "$(e2e_message_boxes)" ] || e2e_fail "no message box for a change that cannot be stored"
cmp -s "$shared" "$E2E_TMP/shared-before.ini" || e2e_fail "the read-only settings file changed"
[ ! -e "$E2E_USER_SETTINGS" ] || e2e_fail "the change went to $E2E_USER_SETTINGS"
e2e_stop_program

echo "e2e_settings_place: passed"
