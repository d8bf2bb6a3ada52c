#!/usr/bin/env bash
# `cmake --install` into a staging folder (DESTDIR) puts the program, its menu entry, its icons and
# its AppStream metainfo where a desktop looks for them, and the validators accept what it installed.
# Usage: check_install.sh <build dir> <install prefix>
set -euo pipefail
build=$1 prefix=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli identify; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
stage=$(mktemp -d /tmp/kasumiro-install.XXXXXX)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" >"$stage.log" 2>&1 || { cat "$stage.log" >&2; fail "cmake --install"; }
rm -f "$stage.log"
root=$stage$prefix

echo "-- the program: the client on the PATH, its window in the package's private folder"
[ -x "$root/bin/kasumiro" ] || fail "no executable at $prefix/bin/kasumiro"
[ -x "$root/lib/kasumiro/kasumiro-gui" ] || fail "no executable at $prefix/lib/kasumiro/kasumiro-gui"

echo "-- the menu entry"
entry=$root/share/applications/kasumiro.desktop
[ -f "$entry" ] || fail "no menu entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
grep -qx "Exec=$prefix/bin/kasumiro" "$entry" || fail "Exec does not start $prefix/bin/kasumiro: $(grep ^Exec= "$entry")"
grep -qx "Icon=kasumiro" "$entry" || fail "the entry names another icon"

echo "-- the icons, each at its own size"
for size in 16 32 48 256; do
  png=$root/share/icons/hicolor/${size}x${size}/apps/kasumiro.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is $(identify -format '%wx%h' "$png")"
done
[ -f "$root/share/icons/hicolor/scalable/apps/kasumiro.svg" ] || fail "no scalable icon"

echo "-- the AppStream metainfo"
meta=$root/share/metainfo/io.github.kasumiro.Kasumiro.metainfo.xml
[ -f "$meta" ] || fail "no metainfo"
appstreamcli validate --no-net "$meta" || fail "appstreamcli rejects the metainfo"
grep -q '<launchable type="desktop-id">kasumiro.desktop</launchable>' "$meta" || fail "metainfo launches another entry"

echo "-- the man page and the documents"
man=$root/share/man/man1/kasumiro.1.gz
[ -f "$man" ] || fail "no man page"
zcat "$man" | grep -qF '.BI \-\-capture' || fail "the man page does not describe --capture"
grep -q 'release version="'"$("$root/bin/kasumiro" --version | cut -d' ' -f2)"'"' "$meta" ||
  fail "the metainfo's release is not the program's version"
for doc in copyright changelog.gz; do
  [ -f "$root/share/doc/kasumiro/$doc" ] || fail "no share/doc/kasumiro/$doc"
done

echo "-- nothing else"
extra=$(cd "$stage" && find . -type f | sort | grep -v -e "^.$prefix/bin/kasumiro\$" -e "^.$prefix/lib/kasumiro/kasumiro-gui\$" -e "^.$prefix/share/applications/" \
  -e "^.$prefix/share/icons/hicolor/" -e "^.$prefix/share/metainfo/" -e "^.$prefix/share/man/man1/kasumiro.1.gz\$" \
  -e "^.$prefix/share/doc/kasumiro/" || true)
[ -z "$extra" ] || fail "unexpected installed files: $extra"

echo "-- installed with --prefix holding blanks, quotes, \$ and %, the entry's Exec quotes it"
odd="/opt/My \"Apps\" \$x 100%"
DESTDIR=$stage/odd cmake --install "$build" --prefix "$odd" >"$stage/odd.log" 2>&1 ||
  { cat "$stage/odd.log" >&2; fail "cmake --install --prefix $odd"; }
oddentry=$stage/odd$odd/share/applications/kasumiro.desktop
desktop-file-validate "$oddentry" || fail "desktop-file-validate rejects the entry for $odd"
want='Exec="/opt/My \\"Apps\\" \\$x 100%%/bin/kasumiro"'
grep -qxF "$want" "$oddentry" || fail "got $(grep ^Exec= "$oddentry"), want $want"
grep -qxF "TryExec=$odd/bin/kasumiro" "$oddentry" || fail "got $(grep ^TryExec= "$oddentry")"
[ -x "$stage/odd$odd/bin/kasumiro" ] && [ -x "$stage/odd$odd/lib/kasumiro/kasumiro-gui" ] ||
  fail "no executables under $odd"

echo "check_install: passed"
