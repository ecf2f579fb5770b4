#!/usr/bin/env bash
# Installs what is needed, builds, and starts the application. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset standard >/dev/null
cmake --build --preset standard -j "$(nproc)" --target ZivivIrirezud
exec build/standard/src/app/ZivivIrirezud "$@"
