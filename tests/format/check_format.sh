#!/usr/bin/env bash
# Every C and C++ file of ours follows the repository's .clang-format (clang-format 14); the ones
# that do not are listed, with the command that fixes them.
# Usage: check_format.sh <source root>
set -euo pipefail
root=$1
command -v clang-format-14 >/dev/null || { echo "SKIP: clang-format-14 is not installed"; exit 77; }
cd "$root"
mapfile -d '' files < <(find app capture pictures sound settings common platform tests bench \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 2>/dev/null | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "FAIL: no source files under $root" >&2; exit 1; }
unformatted=()
for f in "${files[@]}"; do
  clang-format-14 --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "FAIL: ${#unformatted[@]} files differ from .clang-format:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "fix them with: clang-format-14 -i FILE..." >&2
  exit 1
fi
echo "check_format: ${#files[@]} files follow .clang-format"
