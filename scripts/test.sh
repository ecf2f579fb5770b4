#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
#   scripts/test.sh          the normal build (warnings are errors), then the Debian package
#                            (scripts/check-package.sh)
#   scripts/test.sh asan     the same suite under AddressSanitizer + UBSan
#   scripts/test.sh tsan     the same suite under ThreadSanitizer
#   scripts/test.sh wine     the Windows cross build (MinGW-w64), its tests run under Wine
#   scripts/test.sh all      all four, one after the other
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

art="${1:-normal}"
if [ "$art" = all ]; then
  for a in normal asan tsan wine; do bash "$0" "$a"; done
  exit 0
fi

if [ "$art" = wine ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$(nproc)"
  # A fresh Wine prefix for this run, headless; its server is kept alive for the whole run, and
  # Wine's own services are started here with their output going nowhere: started by the first
  # test instead, they would hold that test's output pipe open.
  WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/zivi-wine.XXXXXX")"
  export WINEPREFIX WINEDEBUG=-all
  unset DISPLAY WAYLAND_DISPLAY
  aufraeumen() {
    /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  }
  trap aufraeumen EXIT
  /usr/lib/wine/wineserver64 -p >/dev/null 2>&1 </dev/null
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 </dev/null
  ctest --preset windows
  exit 0
fi

case "$art" in
  normal) preset=standard ;;
  asan) preset=asan ;;
  tsan) preset=tsan ;;
  *) echo "unknown build: $art (normal, asan, tsan, wine, all)" >&2; exit 2 ;;
esac

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# Two tests at a time: most of them wait on their children (FFmpeg, the stand-ins) rather than
# compute.
ctest --preset "$preset" -j "$(nproc)"
if [ "$art" = normal ]; then ZIVI_OHNE_SETUP=1 bash scripts/check-package.sh; fi
