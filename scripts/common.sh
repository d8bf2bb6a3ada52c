# Shared by run.sh and test.sh: Debian packages and the build.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libxkbcommon-dev
  libxcb1-dev libxcb-shm0-dev libxcb-keysyms1-dev libpng-dev zlib1g-dev libjpeg62-turbo-dev
  fonts-noto-cjk)
TEST_PACKAGES=(libbenchmark-dev xvfb xdotool xclip x11-xserver-utils x11-utils imagemagick openbox wmctrl
  clang-14 libclang-rt-14-dev libfuzzer-14-dev valgrind)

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

# build_kasumiro <build type> [extra cmake args...]
build_kasumiro() {
  local type=$1; shift
  cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  ninja -C "$ROOT/build" -j"$(nproc)"
}
