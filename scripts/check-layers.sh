#!/usr/bin/env bash
# Every include between folders of the core points down. The folders in their order, lowest
# first; a folder may include itself and any folder before it in this list, never one after.
set -euo pipefail
cd "$(dirname "$0")/.."
ORDNUNG=(basis tools planning thermal provisioning jobs preview shell)
rang() {
  local i
  for i in "${!ORDNUNG[@]}"; do [ "${ORDNUNG[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
fehler=0
while IFS= read -r datei; do
  ordner=$(basename "$(dirname "$datei")")
  eigen=$(rang "$ordner")
  if [ "$eigen" -lt 0 ]; then echo "unknown folder: $datei"; fehler=1; continue; fi
  while IFS= read -r ziel; do
    z=$(rang "$ziel")
    if [ "$z" -lt 0 ] || [ "$z" -gt "$eigen" ]; then
      echo "points up: $datei includes $ziel/"
      fehler=1
    fi
  done < <(sed -n 's/^#include "\([a-z_]*\)\/.*"/\1/p' "$datei")
done < <(find src/core -name '*.h' -o -name '*.cpp' | sort)
[ "$fehler" -eq 0 ] && echo "layers: every include of src/core points down"
exit "$fehler"
