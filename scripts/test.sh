#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test through CTest.
# The end-to-end tests start (and stop) their own Xvfb, so no display is needed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_kasumiro Release -DKASUMIRO_WERROR=ON -DKASUMIRO_TESTS=ON
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/kasumiro-runtime.XXXXXX)}
chmod 700 "$XDG_RUNTIME_DIR"
cd "$ROOT/build"
ctest --output-on-failure --timeout 600 "$@"
