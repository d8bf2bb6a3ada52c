#!/usr/bin/env bash
# Builds the settings-file fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) apart from the main build, and runs it from the seed corpus for a bounded time.
# run_fuzz.sh [output folder] [runs] [seconds]; exits 77 (skipped) when clang is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/build/fuzz}
runs=${2:-${KASUMIRO_FUZZ_RUNS:-200000}}
seconds=${3:-${KASUMIRO_FUZZ_SECONDS:-60}}

cxx=$(command -v clang++-14 || command -v clang++ || true)
[ -n "$cxx" ] || { echo "clang++ not found (Debian: clang-14 libclang-rt-14-dev libfuzzer-14-dev)"; exit 77; }
mkdir -p "$out"
sources=("$here/fuzz_ini_file.cpp" "$root/settings/ini_file.cpp" "$root/platform/atomic_file.cpp")
binary=$out/fuzz_ini_file
stale=1
if [ -x "$binary" ]; then
  stale=0
  for s in "${sources[@]}" "$root/settings/ini_file.h" "$root/platform/atomic_file.h" "$root/platform/errors.h" "$0"; do
    [ "$s" -nt "$binary" ] && stale=1
  done
fi
if [ "$stale" = 1 ]; then
  echo "building $binary with $cxx"
  # shellcheck disable=SC2046
  "$cxx" -std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -I"$root" $(pkg-config --cflags Qt6Core) \
    "${sources[@]}" $(pkg-config --libs Qt6Core) -o "$binary.new"
  mv "$binary.new" "$binary"
fi

# The seed corpus stays as it is in the tree; new inputs go to a scratch copy.
work=$(mktemp -d /tmp/kasumiro-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$here"/corpus/* "$work/"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$binary" -runs="$runs" -max_total_time="$seconds" -max_len=8192 -dict="$here/ini.dict" \
  -artifact_prefix="$out/" -print_final_stats=1 "$work"
