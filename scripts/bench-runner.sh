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

source scripts/bench-paare.sh
laeufer() { messen "$bench" --dauer 10 -- "${befehl[@]}"; }
bar() { messen "${befehl[@]}"; }

echo "command: ${befehl[*]}"
paare runner laeufer bare bar "$runs" 1.02
