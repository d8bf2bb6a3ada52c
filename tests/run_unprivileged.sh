#!/usr/bin/env bash
# Runs a test program as an unprivileged user when the suite runs as root, so that the
# permission bits it sets bind (root ignores them). Skips (77) where that is not possible.
set -euo pipefail
program=$1; shift
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the other run of this test already covers the permission bits"; exit 77
fi
command -v setpriv >/dev/null || { echo "setpriv is missing"; exit 77; }
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
"${as_nobody[@]}" test -x "$program" || { echo "$program cannot be reached by uid 65534"; exit 77; }
home=$(mktemp -d /tmp/kasumiro-nobody.XXXXXX)
chown 65534:65534 "$home"
chmod 700 "$home"
trap 'rm -rf "$home"' EXIT
"${as_nobody[@]}" env HOME="$home" XDG_RUNTIME_DIR="$home" TMPDIR=/tmp "$program" "$@"
