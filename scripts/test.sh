#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
#   scripts/test.sh          the normal build (warnings are errors)
#   scripts/test.sh asan     the same suite under AddressSanitizer + UBSan
#   scripts/test.sh tsan     the same suite under ThreadSanitizer
#   scripts/test.sh all      all three, one after the other
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

art="${1:-normal}"
if [ "$art" = all ]; then
  for a in normal asan tsan; do bash "$0" "$a"; done
  exit 0
fi

case "$art" in
  normal) preset=standard ;;
  asan) preset=asan ;;
  tsan) preset=tsan ;;
  *) echo "unknown build: $art (normal, asan, tsan, all)" >&2; exit 2 ;;
esac

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
