#!/usr/bin/env bash
# Compile-checks the Windows files of the project with the MinGW-w64 cross compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=x86_64-w64-mingw32-g++-posix
mapfile -t dateien < <(git ls-files -co --exclude-standard -- 'src/*_win.cpp' 'tests/*_win.cpp' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
for f in "${dateien[@]}"; do
  "$CXX" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -Isrc/core -Itests/standins -Itests/support \
    -isystem /usr/src/googletest/googletest/include -isystem /usr/src/googletest/googlemock/include "$f"
done
echo "windows: ${#dateien[@]} files compile"
