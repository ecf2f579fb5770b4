#!/usr/bin/env bash
# Times one whole AI job through the core (job state, worker thread, runners with their polls,
# the temporary folder, finish routine; no window) against the same children run bare, one
# after another with the same arguments, doing the job's file work by hand (the folders, the
# deletion of each chunk's images, the concat list). Both through the stand-ins for FFmpeg and
# Real-ESRGAN, in turn; prints each pair's ratio and the median ratio (job / bare). The goal is
# at most 1.05.
#   scripts/bench-ki.sh            five pairs after one warm-up pair
#   RUNS=9 scripts/bench-ki.sh     more pairs
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${RUNS:-5}"
cmake --preset standard >/dev/null
cmake --build --preset standard --target bench_ki standin_ffmpeg standin_realesrgan-ncnn-vulkan >/dev/null
bench="$PWD/build/standard/tests/bench_ki"
standin="$PWD/build/standard/standins/bin/ffmpeg"
resrgan="$PWD/build/standard/standins/bin/realesrgan-ncnn-vulkan"
ffmpeg="$(command -v ffmpeg)"
export ZIVI_ECHTES_FFMPEG="$ffmpeg"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The source: 4 s of 160x120 at 25 fps with sound, 100 frames; the job: Full HD (factor 4,
# 640x480), H.264 in 8-bit SDR, sound kept, chunks of 25 frames: four chunks, one extraction
# past the end, the join.
"$ffmpeg" -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440 -t 4 \
  -c:v libx264 -preset ultrafast -c:a aac "$tmp/quelle.mp4"
job_args=("$standin" "$resrgan" "$tmp/quelle.mp4" 160 120 4 25 "$tmp/ziel.mp4" "$tmp/befehle.txt")
"$bench" "${job_args[@]}"
echo "the job's children: $(wc -l <"$tmp/befehle.txt") ($(grep -c -- '-ss' "$tmp/befehle.txt") extractions)"

# The bare children: the job's commands in order, the job's file work done by the shell.
nackt() {
  local temp liste segment
  temp="$(grep -m1 -o "[^	]*/_upscale_temp_[0-9]*" "$tmp/befehle.txt")"
  rm -rf "$temp" "$tmp/ziel.mp4"
  mkdir -p "$temp/roh" "$temp/ki" "$temp/segmente"
  liste="$temp/segmente.txt"
  while IFS=$'\t' read -r -a args; do
    if [[ " ${args[*]} " == *" -ss "* ]]; then rm -f "$temp"/roh/*.png "$temp"/ki/*.png; fi
    "${args[@]}" </dev/null >/dev/null 2>&1 || true
    if [[ " ${args[*]} " == *" -framerate "* ]]; then
      segment="${args[-1]}"
      printf "file '%s'\r\n" "$segment" >>"$liste"
    fi
  done <"$tmp/befehle.txt"
  rm -rf "$temp"
}
export -f nackt
export tmp

source scripts/bench-paare.sh
auftrag() { messen "$bench" "${job_args[@]}"; }
bar() { messen bash -c nackt; }

paare job auftrag bare bar "$runs" 1.05
