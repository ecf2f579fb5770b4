#!/usr/bin/env bash
# Runs one Windows program under Wine, headless: the emulator of the Windows cross build
# (cmake/mingw-w64.cmake), so that ctest starts every Windows test through it. The Wine prefix
# is the caller's (scripts/test.sh wine makes a fresh one per run); the program's exit status
# is passed on.
#
# The program writes into a file that is passed on once it has ended: a process Wine starts on
# the program's behalf (a service, a device host) inherits its standard output, and were that
# the caller's pipe, the caller would wait for that process too, long after the program ended.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
  echo "wine-lauf: WINEPREFIX must name a prepared Wine prefix (scripts/test.sh wine makes one)" >&2
  exit 2
fi
WINE="${ZIVI_WINE:-/usr/lib/wine/wine64}"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
ausgabe="$(mktemp "${TMPDIR:-/tmp}/wine-lauf.XXXXXX")"
trap 'cat "$ausgabe"; rm -f "$ausgabe"' EXIT
status=0
"$WINE" "$@" >"$ausgabe" 2>&1 </dev/null || status=$?
exit "$status"
