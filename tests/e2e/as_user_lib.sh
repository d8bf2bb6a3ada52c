# The program run as an ordinary user on the tests' Xvfb: as uid 65534 when the tests run as root
# (who may write everywhere), as the calling user otherwise. Source after lib.sh and e2e_setup.
#   e2e_user_setup            a home of the user's own (E2E_USER_HOME), with XDG_CONFIG_HOME and
#                             XDG_DATA_HOME under it (unset with E2E_USER_XDG=0: ~/.config then)
#   e2e_user_run CMD...       runs CMD as that user, with that environment only
#   e2e_user_start PROGRAM [ARGS...]   starts the program and finds its main window (E2E_PID, E2E_WID)

e2e_user_setup() {
  E2E_AS_USER=()
  if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || e2e_fail "setpriv (util-linux) is missing"
    E2E_AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  # Not under $E2E_TMP, which only root may enter.
  E2E_USER_HOME=$(mktemp -d /tmp/kasumiro-user.XXXXXX)
  mkdir -p "$E2E_USER_HOME/runtime"
  chmod 700 "$E2E_USER_HOME" "$E2E_USER_HOME/runtime"
  [ ${#E2E_AS_USER[@]} -eq 0 ] || chown -R 65534:65534 "$E2E_USER_HOME"
  E2E_USER_ENV=(PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$E2E_USER_HOME" LANG=C.UTF-8
    XDG_RUNTIME_DIR="$E2E_USER_HOME/runtime" TMPDIR=/tmp)
  # A sanitizer build's options (its suppressions) go along.
  local v
  for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [ -z "${!v:-}" ] || E2E_USER_ENV+=("$v=${!v}")
  done
  E2E_USER_CONFIG=$E2E_USER_HOME/.config
  if [ "${E2E_USER_XDG:-1}" = 1 ]; then
    E2E_USER_CONFIG=$E2E_USER_HOME/config
    E2E_USER_ENV+=(XDG_CONFIG_HOME="$E2E_USER_CONFIG" XDG_DATA_HOME="$E2E_USER_HOME/data")
  fi
  E2E_USER_SETTINGS="$E2E_USER_CONFIG/kasumiro/kasumiro_ユーザー設定.ini"
  trap 'e2e_teardown; chmod -R u+w "$E2E_USER_HOME" 2>/dev/null; rm -rf "$E2E_USER_HOME"' EXIT
}

e2e_user_run() { "${E2E_AS_USER[@]}" env -i "${E2E_USER_ENV[@]}" "$@"; }

# e2e_user_own PATH...: hands files or folders made by the test to the user.
e2e_user_own() { [ ${#E2E_AS_USER[@]} -eq 0 ] || chown -R 65534:65534 "$@"; }

e2e_user_start() {
  e2e_user_run "$@" >"$E2E_TMP/program.log" 2>&1 &
  E2E_PID=$!
  E2E_WID=$(timeout 20 xdotool search --sync --onlyvisible --pid "$E2E_PID" --name '^Kasumiro' | head -n1) ||
    { cat "$E2E_TMP/program.log" >&2; e2e_fail "the main window did not appear"; }
  sleep 0.3
}

# e2e_expect_value FILE KEY VALUE: the settings file holds KEY=VALUE.
e2e_expect_value() {
  grep -qx "$2=$3"$'\r' "$1" 2>/dev/null || e2e_fail "$1 does not hold $2=$3: $(tr -d '\r' <"$1" 2>&1 | tr '\n' ' ')"
}

e2e_expect_no_box() {
  local boxes
  boxes=$(e2e_message_boxes)
  [ -z "$boxes" ] || { cat "$E2E_TMP/program.log" >&2; e2e_fail "a message box is shown"; }
}
