#!/usr/bin/env bash
# Builds the Debian package build/package/kasumiro_<version>_<arch>.deb from the program as
# scripts/run.sh builds it (nothing is compiled a second time), checks it with lintian and prints
# its path on the last line. Install it with: apt install ./build/package/kasumiro_*.deb
# With a build folder as argument, that build is packed as it is, without building.
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
  ninja -C "$build" >/dev/null
else
  build_kasumiro Release
  build=$ROOT/build
fi
rm -rf "$build/package"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >"$build/cpack.log") ||
  { cat "$build/cpack.log" >&2; exit 1; }
debs=("$build"/package/kasumiro_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single package: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
# lintian prints every finding; errors fail the build of the package, warnings are listed in the README.
echo "lintian:"
lintian --fail-on error --display-info "$deb" | sed 's/^/  /'
echo "size: $(stat -c %s "$deb") bytes"
echo "$deb"
