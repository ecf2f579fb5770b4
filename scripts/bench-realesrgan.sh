#!/usr/bin/env bash
# Times the provisioning unit's three passes over one 45 MB release-like archive (SHA-256 digest,
# CRC test of every member, streamed extraction) against the same work done by sha256sum,
# unzip -tq and unzip -qo, in turn, and prints each pair and the median ratio (unit / tools).
# The goal is at most 0.5.
#   scripts/bench-realesrgan.sh          five pairs after one warm-up pair
#   RUNS=9 scripts/bench-realesrgan.sh   more pairs
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${RUNS:-5}"
cmake --preset standard >/dev/null
cmake --build --preset standard --target bench_realesrgan >/dev/null
bench="$PWD/build/standard/tests/bench_realesrgan"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Shaped like the release: two large weight files that barely compress, libraries and
# parameter files that do, the samples; deflated, no top folder.
python3 - "$tmp/release.zip" <<'PY'
import os, random, sys, zipfile
random.seed(5)
def halb(n):  # half-compressible bytes, like machine code
    teile = []
    while sum(map(len, teile)) < n:
        teile.append(os.urandom(256) + bytes(random.choices(b"\x00\x48\x89\xe5\xc3", k=768)))
    return b"".join(teile)[:n]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    z.writestr("realesrgan-ncnn-vulkan", halb(6_000_000))
    z.writestr("models/realesrgan-x4plus.bin", os.urandom(22_000_000))
    z.writestr("models/realesrgan-x4plus-anime.bin", os.urandom(9_000_000))
    for n in (2, 3, 4):
        z.writestr(f"models/realesr-animevideov3-x{n}.bin", os.urandom(2_500_000))
    for name in ("realesrgan-x4plus", "realesrgan-x4plus-anime", "realesr-animevideov3-x2",
                 "realesr-animevideov3-x3", "realesr-animevideov3-x4"):
        z.writestr(f"models/{name}.param", ("Convolution conv 1 1 data out 0=64 1=3\n" * 2000).encode())
    z.writestr("vcomp140.dll", halb(3_000_000))
    z.writestr("input.jpg", os.urandom(200_000))
    z.writestr("input2.jpg", os.urandom(150_000))
    z.writestr("onepiece_demo.mp4", os.urandom(1_500_000))
    z.writestr("README.md", b"# Real-ESRGAN\n" * 500)
PY
archiv="$tmp/release.zip"
summe="$(sha256sum "$archiv" | cut -c1-64)"
echo "archive: $(stat -c %s "$archiv") bytes"

TIMEFORMAT='%3R'
messen() { { time "$@" >/dev/null 2>&1; } 2>&1; }
einheit() { rm -rf "$tmp/a"; messen "$bench" "$archiv" "$summe" "$tmp/a"; }
werkzeuge() {
  rm -rf "$tmp/b"
  messen bash -c 'sha256sum "$1" && unzip -tq "$1" && unzip -qo "$1" -d "$2"' _ "$archiv" "$tmp/b"
}

einheit >/dev/null; werkzeuge >/dev/null  # warm-up: the archive in the page cache
verhaeltnisse=()
printf '%-6s %10s %10s %8s\n' run unit_s tools_s ratio
for i in $(seq 1 "$runs"); do
  e="$(einheit)"; w="$(werkzeuge)"
  v="$(python3 -c "print(f'{$e/$w:.3f}')")"
  verhaeltnisse+=("$v")
  printf '%-6s %10s %10s %8s\n' "$i" "$e" "$w" "$v"
done
median="$(printf '%s\n' "${verhaeltnisse[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")"
echo "median ratio (unit / sha256sum + unzip -t + unzip): $median"
diff -r "$tmp/a" "$tmp/b" -x input.jpg -x input2.jpg -x onepiece_demo.mp4 >/dev/null && echo "same files extracted"
