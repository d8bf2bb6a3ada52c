#!/usr/bin/env bash
# Includes only point down: app/ -> capture/ -> pictures/, sound/ -> settings/, common/ -> platform/.
# Lists every include of one of our folders that points up or sideways.
# Usage: check_layers.sh <source root>
set -euo pipefail
cd "$1"
# What each folder may include besides itself.
declare -A allowed=(
  [app]="capture pictures sound settings common platform"
  [capture]="pictures sound settings common platform"
  [pictures]="settings common platform"
  [sound]="settings common platform"
  [settings]="platform"
  [common]="platform"
  [platform]=""
)
ours="app capture pictures sound settings common platform"
wrong=()
for folder in $ours; do
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"${line#*:}")
    [ "$target" = "$folder" ] && continue
    [[ " $ours " == *" $target "* ]] || continue  # generated headers, tests/
    [[ " ${allowed[$folder]} " == *" $target "* ]] || wrong+=("$file includes $target/")
  done < <(grep -rHE '^#include "[a-z]+/' "$folder" --include='*.cpp' --include='*.h' 2>/dev/null || true)
done
if [ ${#wrong[@]} -gt 0 ]; then
  echo "FAIL: ${#wrong[@]} includes point up or sideways:" >&2
  printf '  %s\n' "${wrong[@]}" >&2
  exit 1
fi
echo "check_layers: every include points down"
