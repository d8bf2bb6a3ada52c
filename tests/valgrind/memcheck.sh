#!/usr/bin/env bash
# Runs test programs under valgrind memcheck: any invalid access, use of uninitialised memory or
# definite leak fails. memcheck.sh PROGRAM...; exits 77 (skipped) when valgrind is missing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v valgrind >/dev/null || { echo "valgrind not found (Debian: valgrind)"; exit 77; }
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 QT_FONT_DPI=96
# Regular expressions (QDir name filters among them) run as PCRE2 JIT code, which memcheck cannot
# follow; interpreted, they are checked like the rest.
export QT_ENABLE_REGEXP_JIT=0
failed=()
for program in "$@"; do
  log=$(mktemp /tmp/kasumiro-memcheck.XXXXXX)
  start=$SECONDS
  valgrind -q --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --error-exitcode=99 --num-callers=40 --suppressions="$here/qt.supp" "$program" >"$log" 2>&1
  rc=$?
  echo "$(basename "$program"): exit $rc, $((SECONDS - start)) s"
  if [ "$rc" -ne 0 ]; then
    grep -v '^PASS ' "$log" | tail -n 80
    failed+=("$(basename "$program")")
  fi
  rm -f "$log"
done
[ ${#failed[@]} -eq 0 ] || { echo "memcheck failed: ${failed[*]}"; exit 1; }
