#!/usr/bin/env bash
# The Debian package end to end: scripts/package.sh packs this build, lintian finds no error, dpkg
# installs it, an ordinary user (uid 65534) starts /usr/bin/kasumiro on Xvfb, changes a setting and
# takes a picture without any message box, the settings file landing in that user's config folder;
# then dpkg removes the package and none of its files is left.
# Skips (77) where packages may not be installed: not root, no dpkg, or a kasumiro already installed.
# Usage: check_package.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
command -v dpkg >/dev/null || { echo "SKIP: no dpkg on this machine"; exit 77; }
if dpkg-query -W -f='${Status}' kasumiro 2>/dev/null | grep -q installed || [ -e /usr/bin/kasumiro ]; then
  echo "SKIP: kasumiro is installed on this machine already; this test would replace and remove it"
  exit 77
fi

source "$root/tests/e2e/lib.sh"
source "$root/tests/e2e/as_user_lib.sh"
e2e_setup 1024x768
# No XDG variables, as in many desktop sessions: the user's ~/.config.
E2E_USER_XDG=0 e2e_user_setup
installed=
cleanup() {
  [ -n "$installed" ] && dpkg --purge kasumiro >/dev/null 2>&1
  e2e_teardown
  rm -rf "$E2E_USER_HOME"
}
trap cleanup EXIT

e2e_log "the package, and lintian on it"
bash "$root/scripts/package.sh" "$build" | tee "$E2E_TMP/package.out"
deb=$(tail -n1 "$E2E_TMP/package.out")
[ -f "$deb" ] || e2e_fail "scripts/package.sh made no package"
case "$(basename "$deb")" in
  kasumiro_*_"$(dpkg --print-architecture)".deb) ;;
  *) e2e_fail "unexpected package name $(basename "$deb")" ;;
esac
grep -q '^  E: ' "$E2E_TMP/package.out" && e2e_fail "lintian reports errors"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libc6 libxcb1 libpulse0; do
  grep -q "$lib" <<<"$depends" || e2e_fail "Depends lacks $lib: $depends"
done

e2e_log "installed with dpkg"
installed=1
dpkg -i "$deb" >"$E2E_TMP/dpkg.log" 2>&1 || { cat "$E2E_TMP/dpkg.log" >&2; e2e_fail "dpkg -i"; }
dpkg -L kasumiro | sort >"$E2E_TMP/files"
for f in /usr/bin/kasumiro /usr/lib/kasumiro/kasumiro-gui /usr/share/applications/kasumiro.desktop /usr/share/man/man1/kasumiro.1.gz \
  /usr/share/doc/kasumiro/copyright /usr/share/metainfo/io.github.kasumiro.Kasumiro.metainfo.xml \
  /usr/share/icons/hicolor/256x256/apps/kasumiro.png /usr/share/icons/hicolor/scalable/apps/kasumiro.svg; do
  grep -qx "$f" "$E2E_TMP/files" || e2e_fail "the package does not hold $f"
done
for f in /usr/bin/kasumiro /usr/lib/kasumiro/kasumiro-gui; do
  file "$f" | grep -q ', stripped' || e2e_fail "$f is not stripped: $(file "$f")"
done
grep -qx 'Exec=/usr/bin/kasumiro' /usr/share/applications/kasumiro.desktop || e2e_fail "the menu entry starts another program"
[ "$(e2e_user_run /usr/bin/kasumiro --version)" = "kasumiro $version" ] ||
  e2e_fail "--version says $(e2e_user_run /usr/bin/kasumiro --version), the package $version"
# Read from the package: some images keep dpkg from unpacking man pages.
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/man/man1/kasumiro.1.gz | zcat | grep -qF '.BI \-\-capture' ||
  e2e_fail "the man page lacks --capture"

e2e_log "started by an ordinary user: a setting changed, a picture taken"
pics=$E2E_USER_HOME/Pictures
mkdir -p "$pics" "$(dirname "$E2E_USER_SETTINGS")"
printf '\xEF\xBB\xBF[System]\r\nFolder=%s\r\nX=10\r\nY=10\r\nW=64\r\nH=48\r\n' "$pics" >"$E2E_USER_SETTINGS"
e2e_user_own "$pics" "$E2E_USER_CONFIG"
[ "$(e2e_user_run /usr/bin/kasumiro --help | sed -n 's/^Settings file: //p')" = "$E2E_USER_SETTINGS" ] ||
  e2e_fail "--help names another settings file"
e2e_user_start /usr/bin/kasumiro
sleep 0.3
e2e_click_control cb_PNGorJPG
sleep 0.5
xdotool key Down Return
for _ in $(seq 100); do grep -qx $'PNGorJPGNumber=1\r' "$E2E_USER_SETTINGS" && break; sleep 0.05; done
e2e_expect_value "$E2E_USER_SETTINGS" PNGorJPGNumber 1
e2e_click_control btn_ShotRect
E2E_PICS=$pics e2e_wait_for_pictures 1
ls "$pics" | grep -q '\.jpg$' || e2e_fail "the picture is not the JPEG the setting asks for: $(ls "$pics")"
e2e_expect_no_box
e2e_stop_program
[ ! -e /usr/bin/kasumiro_ユーザー設定.ini ] || e2e_fail "a settings file was written beside /usr/bin/kasumiro"

e2e_log "removed with dpkg: nothing of the package is left, the user's files are"
dpkg -r kasumiro >"$E2E_TMP/dpkg.log" 2>&1 || { cat "$E2E_TMP/dpkg.log" >&2; e2e_fail "dpkg -r"; }
installed=
while read -r f; do
  [ -d "$f" ] && continue  # shared folders such as /usr/bin stay
  [ ! -e "$f" ] || e2e_fail "$f is left after removal"
done <"$E2E_TMP/files"
[ ! -e /usr/share/doc/kasumiro ] || e2e_fail "/usr/share/doc/kasumiro is left"
dpkg-query -W -f='${Status}' kasumiro 2>/dev/null | grep -q installed && e2e_fail "dpkg still lists kasumiro"
[ -f "$E2E_USER_SETTINGS" ] || e2e_fail "the user's settings went with the package"
[ "$(ls "$pics" | wc -l)" -ge 1 ] || e2e_fail "the user's pictures went with the package"
echo "check_package: passed"
