# Shared by run.sh and test.sh: Debian packages and the build.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libxkbcommon-dev
  libxcb1-dev libxcb-shm0-dev libxcb-keysyms1-dev libpng-dev zlib1g-dev libdeflate-dev libjpeg62-turbo-dev
  fonts-noto-cjk)
# xdg-open (and file, which it asks for a file's type) opens pictures and folders in the desktop's programs.
BUILD_PACKAGES+=(xdg-utils file)
TEST_PACKAGES=(libbenchmark-dev xvfb xdotool xclip x11-xserver-utils x11-utils imagemagick openbox wmctrl)
TEST_PACKAGES+=(cups printer-driver-cups-pdf poppler-utils)  # printing: cupsd, a PDF queue, pdfinfo
# Validators of the desktop files and metainfo, and gio to launch a desktop entry as a session does.
TEST_PACKAGES+=(desktop-file-utils appstream libglib2.0-bin)
# Capture sounds: PulseAudio output, MP3 decoding, the desktop's event sounds; the sound tests run
# their own PulseAudio server and make their MP3 files with sox and lame.
BUILD_PACKAGES+=(libpulse-dev libmpg123-dev libcanberra-dev libcanberra-pulse sound-theme-freedesktop)
TEST_PACKAGES+=(pulseaudio pulseaudio-utils sox libsox-fmt-mp3 lame python3)
# Fuzzing the settings file (clang's libFuzzer) and memcheck of the test programs.
TEST_PACKAGES+=(clang-14 libclang-rt-14-dev libfuzzer-14-dev valgrind)
# The long run counts the pictures that land in the folder with inotifywait.
TEST_PACKAGES+=(inotify-tools)
# The order of the syncs that make a saved file survive a power cut, read from the system calls.
TEST_PACKAGES+=(strace)
# gdb starts the window executable and names its frames; clang-format checks the sources' form.
TEST_PACKAGES+=(gdb clang-format-14)
# Wayland: the client library and protocol generator, the standard protocols, Qt's platform plugin.
BUILD_PACKAGES+=(libwayland-dev wayland-protocols qt6-wayland)
# The Wayland display Qt is connected to, for a round trip after hiding the window.
BUILD_PACKAGES+=(qt6-base-private-dev)
# A headless wlroots compositor to capture from, and grim, wtype and wl-clipboard to check against.
TEST_PACKAGES+=(sway swaybg grim wtype wl-clipboard jq)
# The desktop's Screenshot portal on sway (the wlr backend, gtk for the Access interface, PipeWire,
# which xdpw needs) and the fake portal's python3 D-Bus service.
TEST_PACKAGES+=(xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire dbus dbus-user-session
  python3-dbus python3-gi)
# The GlobalShortcuts portal under KWin: kwin_wayland --virtual (which serves kglobalaccel), the KDE
# portal backend and the Qt 5 Wayland plugin it needs, and KWin's fake-input protocol for key presses.
TEST_PACKAGES+=(xdg-desktop-portal-kde kwin-wayland qtwayland5 plasma-wayland-protocols)

# The Debian package (scripts/package.sh): CPack's DEB generator asks dpkg-shlibdeps (dpkg-dev) for the
# libraries the program needs; lintian checks the result.
PACKAGE_PACKAGES=(dpkg-dev lintian)
# The package's own test installs it with dpkg and runs it as another user (setpriv).
TEST_PACKAGES+=("${PACKAGE_PACKAGES[@]}" util-linux)

# Installs the packages that are not there yet (needs root and apt-get).
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing; run as root or install them: ${missing[*]}" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# unpack_wlr_protocols <dest>: the wlroots protocol files (screencopy, virtual pointer, data
# control, ...). No Debian package installs them, but the Rust crate's source package carries
# them: it is downloaded and unpacked into a temporary folder, never installed.
unpack_wlr_protocols() {
  local dest=$1
  [ -f "$dest/wlr-screencopy-unstable-v1.xml" ] && return 0
  local tmp status=0
  tmp=$(mktemp -d) || return 1
  (
    set -e
    cd "$tmp"
    # As root, apt would hand the download to its _apt user, who cannot write to this folder.
    apt-get download -qq -o APT::Sandbox::User="$(id -un)" librust-wayland-protocols-dev
    dpkg-deb -x librust-wayland-protocols-dev_*.deb unpacked
    mkdir -p "$dest"
    cp unpacked/usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable/*.xml "$dest"/
  ) || status=$?
  rm -rf "$tmp"
  [ $status -eq 0 ] || echo "Could not unpack the wlroots protocols from librust-wayland-protocols-dev" >&2
  return $status
}

# build_kasumiro <build type> [extra cmake args...]
build_kasumiro() {
  local type=$1; shift
  unpack_wlr_protocols "$ROOT/build-deps/wlr-protocols" || return 1
  cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DKASUMIRO_WLR_PROTOCOLS="$ROOT/build-deps/wlr-protocols" "$@"
  ninja -C "$ROOT/build" -j"$(nproc)"
}
