#!/usr/bin/env bash
# Times one whole classic job through the core (job state, worker thread, runner, finish
# routine; no window) against the bare command that the job logs, both through the FFmpeg
# stand-in, in turn, and prints each pair's ratio and the median ratio (job / bare). The goal
# is at most 1.02. Both are timed as whole processes (bash's `time`): wall clock, and processor
# time (user + system), which a busy machine disturbs less.
#   scripts/bench-klassisch.sh            five pairs after one warm-up pair
#   RUNS=9 scripts/bench-klassisch.sh     more pairs
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${RUNS:-5}"
cmake --preset standard >/dev/null
cmake --build --preset standard --target bench_klassisch standin_ffmpeg >/dev/null
bench="$PWD/build/standard/tests/bench_klassisch"
standin="$PWD/build/standard/standins/bin/ffmpeg"
ffmpeg="$(command -v ffmpeg)"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The source: 12 s of 640x360 with sound; the job: Full HD, H.264, 8-bit SDR, sound kept: the
# GPU branch, which the stand-in runs on libx264.
"$ffmpeg" -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 -t 12 \
  -c:v libx264 -preset ultrafast -c:a aac "$tmp/quelle.mp4"
mapfile -t befehl < <("$bench" --befehl "$standin" "$tmp/quelle.mp4" 640 360 12 "$tmp/ziel.mp4")

source scripts/bench-paare.sh
auftrag() { messen "$bench" "$standin" "$tmp/quelle.mp4" 640 360 12 "$tmp/ziel.mp4"; }
bar() { messen "${befehl[@]}"; }

echo "command: ${befehl[*]}"
paare job auftrag bare bar "$runs" 1.02
