#!/usr/bin/env bash
# Builds the Debian package from the normal build (preset "standard"; the programs are stripped
# in the package): build/paket/zivivirirezud_<version>-1_<architecture>.deb. Prints its path.
# Install it with: sudo apt install ./build/paket/zivivirirezud_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${ZIVI_OHNE_SETUP:-}" != 1 ]; then bash scripts/setup.sh; fi
cmake --preset standard >/dev/null
cmake --build --preset standard -j "$(nproc)" --target ZivivIrirezud zivi-cli zivi_laden paketdaten
rm -rf build/paket
cpack --config build/standard/CPackConfig.cmake -B build/paket >/dev/null
rm -rf build/paket/_CPack_Packages
paket=(build/paket/*.deb)
[ -f "${paket[0]}" ] || { echo "package.sh: no package was made" >&2; exit 1; }
echo "${paket[0]}"
