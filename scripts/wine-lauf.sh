#!/usr/bin/env bash
# Runs one Windows program under Wine, headless: the emulator of the Windows cross build
# (cmake/mingw-w64.cmake), so that ctest starts every Windows test through it. The Wine prefix
# is the caller's (scripts/test.sh wine makes a fresh one per run); the program's exit status
# is passed on.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
  echo "wine-lauf: WINEPREFIX must name a prepared Wine prefix (scripts/test.sh wine makes one)" >&2
  exit 2
fi
WINE="${ZIVI_WINE:-/usr/lib/wine/wine64}"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
exec "$WINE" "$@"
