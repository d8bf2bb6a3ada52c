#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts Kasumiro on $DISPLAY.
# Without a display it shows the program working on a virtual one: it starts Xvfb, starts the
# program there, takes one picture with "今すぐ撮影" into a temporary folder, saves a screenshot
# of the window, prints both paths and stops.
set -euo pipefail
source "$(dirname "$0")/common.sh"
if [ -n "${DISPLAY:-}" ]; then
  install_missing "${BUILD_PACKAGES[@]}"
  build_kasumiro Release
  exec "$ROOT/build/kasumiro" "$@"
fi

install_missing "${BUILD_PACKAGES[@]}" xvfb xdotool x11-utils imagemagick
build_kasumiro Release
source "$ROOT/tests/e2e/lib.sh"
e2e_setup 1280x800
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800
e2e_settings "Folder=$E2E_PICS" "X=700" "Y=40" "W=400" "H=300"
e2e_start_program
e2e_click_control btn_ShotRect
e2e_wait_for_pictures 1
sleep 0.5
e2e_window_shot "$E2E_TMP/window.png"
echo "Picture taken:      $(ls -d "$E2E_PICS"/*)"
echo "Screenshot of the window: $E2E_TMP/window.png"
e2e_stop_program
e2e_teardown keep
