#!/usr/bin/env bash
# The software encoders' speed on this machine: the classic job's command as it runs without
# NVENC and CUDA (Full HD, 10-bit SDR, CQ 17 mapped to each encoder's CRF, the encoder's preset),
# with the machine's FFmpeg, for each codec; prints the wall time per output frame.
#   scripts/bench-software.sh              a 640x360 source of 2 s (50 frames)
#   SEKUNDEN=4 scripts/bench-software.sh   a longer source
set -euo pipefail
cd "$(dirname "$0")/.."

sekunden="${SEKUNDEN:-2}"
cmake --preset standard >/dev/null
cmake --build --preset standard --target bench_software >/dev/null
bench="$PWD/build/standard/tests/bench_software"
ffmpeg="$(command -v ffmpeg)"
ffprobe="$(command -v ffprobe)"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$ffmpeg" -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 -t "$sekunden" \
  -c:v libx264 -preset ultrafast -c:a aac "$tmp/quelle.mp4"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
for codec in hevc av1 h264; do
  mapfile -t befehl < <("$bench" "$codec" "$ffmpeg" "$tmp/quelle.mp4" "$tmp/ziel-$codec.mp4")
  anfang=$(date +%s.%N)
  "${befehl[@]}" >/dev/null 2>"$tmp/fehler.txt" || { cat "$tmp/fehler.txt"; exit 1; }
  ende=$(date +%s.%N)
  bilder=$("$ffprobe" -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    -of csv=p=0 "$tmp/ziel-$codec.mp4")
  encoder="${befehl[*]}"
  encoder="${encoder#*-c:v }"
  encoder="${encoder%% -c:a*}"
  awk -v c="$codec" -v e="$encoder" -v s="$(echo "$ende - $anfang" | bc)" -v n="$bilder" \
    'BEGIN { printf "%-5s %3d frames 1920x1080 in %6.1f s: %.3f s per frame  (%s)\n", c, n, s, s / n, e }'
done
