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

# The unit, behaviour and end-to-end tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/); any finding fails the run. The kill loop and the long
# run (label long) are left to the normal build (many restarts, or ten minutes, are slow under the
# sanitizers and test no code of ours the other tests miss). KASUMIRO_SANITIZE_TESTS=0 skips this step.
if [ "${KASUMIRO_SANITIZE_TESTS:-1}" = 1 ]; then
  cmake -S "$ROOT" -B "$ROOT/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKASUMIRO_SANITIZE=ON -DKASUMIRO_TESTS=ON -DKASUMIRO_BENCH=OFF
  ninja -C "$ROOT/build-asan" -j"$(nproc)"
  cd "$ROOT/build-asan"
  # The runtime splits its options at blanks, so the suppressions go by a path without any.
  suppressions=$(mktemp /tmp/kasumiro-lsan.XXXXXX)
  trap 'rm -f "$suppressions"' EXIT
  cp "$ROOT/tests/sanitizer/lsan.supp" "$suppressions"
  chmod 644 "$suppressions"  # also read by the tests that run as another user
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$suppressions} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    ctest --output-on-failure --timeout 600 -L 'unit|e2e' -LE long -E e2e_kill_during_write
fi
