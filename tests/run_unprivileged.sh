#!/usr/bin/env bash
# Runs a test program as an unprivileged user when the suite runs as root, so that the
# permission bits it sets bind (root ignores them). The program is copied to a folder of its own
# that uid 65534 can reach, so the run does not depend on where the build folder lies (a clone
# inside a 0700 home, say). Skips (77) only where running as another user is not possible.
set -euo pipefail
program=$1; shift
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the other run of this test already covers the permission bits"; exit 77
fi
command -v setpriv >/dev/null || { echo "setpriv is missing"; exit 77; }
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
home=$(mktemp -d /tmp/kasumiro-nobody.XXXXXX)
bin=$(mktemp -d /tmp/kasumiro-nobody-bin.XXXXXX)
trap 'rm -rf "$home" "$bin"' EXIT
chown 65534:65534 "$home"
chmod 700 "$home"
chmod 755 "$bin"
cp "$program" "$bin/"
copy=$bin/$(basename "$program")
chmod 755 "$copy"
"${as_nobody[@]}" test -x "$copy" || { echo "$copy cannot be reached by uid 65534 (is /tmp mounted noexec?)"; exit 77; }
"${as_nobody[@]}" env HOME="$home" XDG_RUNTIME_DIR="$home" TMPDIR=/tmp "$copy" "$@"
