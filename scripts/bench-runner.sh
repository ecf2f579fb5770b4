#!/usr/bin/env bash
# Times one FFmpeg command run through the job runner (_ffmpeg_ausfuehren: command log, progress
# parsing, error reader thread) against the same command run bare, in turn, and prints each
# pair's ratio and the median ratio (runner / bare). The goal is at most 1.02.
#   scripts/bench-runner.sh            five pairs after one warm-up pair
#   RUNS=9 scripts/bench-runner.sh     more pairs
# Both are timed the same way, as whole processes (bash's `time`): wall clock, and processor
# time (user + system), which a busy machine disturbs less.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${RUNS:-5}"
cmake --preset standard >/dev/null
cmake --build --preset standard --target bench_laeufer >/dev/null
bench="$PWD/build/standard/tests/bench_laeufer"
ffmpeg="$(command -v ffmpeg)"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The source: 10 s of 640x360 with sound. The command: a CPU upscale to 1280x720 with sound
# copied and progress on standard output, the shape of a classic job's command.
"$ffmpeg" -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 -t 10 \
  -c:v libx264 -preset ultrafast -c:a aac "$tmp/quelle.mp4"
befehl=("$ffmpeg" -y -hide_banner -i "$tmp/quelle.mp4" -vf scale=1280:720:flags=lanczos
  -c:v libx264 -preset veryfast -crf 23 -c:a copy -progress pipe:1 -nostats "$tmp/ziel.mp4")

TIMEFORMAT='%3R %3U %3S'  # wall, user and system seconds of the whole process tree
messen() { { time "$@" >/dev/null 2>&1; } 2>&1; }
laeufer() { messen "$bench" --dauer 10 -- "${befehl[@]}"; }
bar() { messen "${befehl[@]}"; }
median() { sort -n | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "command: ${befehl[*]}"
laeufer >/dev/null
bar >/dev/null
wand=()
cpu=()
for ((i = 1; i <= runs; i++)); do
  # Alternate the order so that a drifting machine favours neither side.
  if ((i % 2)); then a="$(laeufer)"; b="$(bar)"; else b="$(bar)"; a="$(laeufer)"; fi
  read -r w c < <(awk -v a="$a" -v b="$b" 'BEGIN { split(a, x, " "); split(b, y, " ");
    printf "%.4f %.4f\n", x[1] / y[1], (x[2] + x[3]) / (y[2] + y[3]) }')
  wand+=("$w")
  cpu+=("$c")
  printf 'pair %d: runner %s   bare %s   (wall user sys, s)   ratio wall %s  cpu %s\n' "$i" "$a" "$b" "$w" "$c"
done
echo "median ratio runner/bare over $runs pairs: wall $(printf '%s\n' "${wand[@]}" | median)," \
  "cpu $(printf '%s\n' "${cpu[@]}" | median) (goal <= 1.02)"
