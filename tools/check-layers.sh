#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a folder above its own.
# The folders form one stack, lowest first; a folder may include its own
# headers and those of any folder below it. platform/posix and platform/win32
# are the platform folder's two backends.
set -u
cd "$(dirname "$0")/.."
stack=(common platform streams entropy lz archive coding commands api cli)
rank() {
  local i
  for i in "${!stack[@]}"; do
    [ "${stack[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}
status=0
while IFS= read -r file; do
  folder=${file#src/}
  folder=${folder%%/*}
  own=$(rank "$folder")
  if [ "$own" -lt 0 ]; then
    echo "check-layers: $file is in src/$folder, which is not in the stack (${stack[*]})"
    status=1
    continue
  fi
  while IFS=: read -r line target; do
    [ -n "$target" ] || continue
    theirs=$(rank "${target%%/*}")
    if [ "$theirs" -lt 0 ] || [ "$theirs" -gt "$own" ]; then
      echo "check-layers: $file:$line includes \"$target\" from above src/$folder"
      status=1
    fi
  done < <(grep -n -o -E '^#include "[a-z0-9_]+/[^"]+"' "$file" | sed -E 's/^([0-9]+):#include "(.*)"$/\1:\2/')
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
[ "$status" -eq 0 ] && echo "check-layers: ${stack[*]}: no include points up"
exit "$status"
