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

TIMEFORMAT='%3R %3U %3S'  # wall, user and system seconds of the whole process tree
messen() { { time "$@" >/dev/null 2>&1; } 2>&1; }
auftrag() { messen "$bench" "$standin" "$tmp/quelle.mp4" 640 360 12 "$tmp/ziel.mp4"; }
bar() { messen "${befehl[@]}"; }
median() { sort -n | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "command: ${befehl[*]}"
auftrag >/dev/null
bar >/dev/null
wand=()
cpu=()
for ((i = 1; i <= runs; i++)); do
  # Alternate the order so that a drifting machine favours neither side.
  if ((i % 2)); then a="$(auftrag)"; b="$(bar)"; else b="$(bar)"; a="$(auftrag)"; fi
  read -r w c < <(awk -v a="$a" -v b="$b" 'BEGIN { split(a, x, " "); split(b, y, " ");
    printf "%.4f %.4f\n", x[1] / y[1], (x[2] + x[3]) / (y[2] + y[3]) }')
  wand+=("$w")
  cpu+=("$c")
  printf 'pair %d: job %s   bare %s   (wall user sys, s)   ratio wall %s  cpu %s\n' "$i" "$a" "$b" "$w" "$c"
done
echo "median ratio job/bare over $runs pairs: wall $(printf '%s\n' "${wand[@]}" | median)," \
  "cpu $(printf '%s\n' "${cpu[@]}" | median) (goal <= 1.02)"
