#!/usr/bin/env bash
# Times one AI job done by 1, 2 and 4 workers in one job folder (prepare, the workers started
# together, the join), with the stand-in Real-ESRGAN sleeping a fixed time per frame as a GPU
# would take it, so that this machine's few cores do not decide the outcome. Prints each wall time
# and its ratio against one worker; the goal is at most 0.55 with two workers and 0.30 with four.
# The outputs are checked to hold the same frames.
#   scripts/bench-verteilt.sh                    2 s per frame, one run per worker count
#   MS=3000 RUNS=3 scripts/bench-verteilt.sh     slower frames; the median of three runs
set -euo pipefail
# A failure inside a command substitution (one job's run) ends the benchmark as well.
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

ms="${MS:-2000}"
runs="${RUNS:-1}"
cmake --preset standard >/dev/null
cmake --build --preset standard --target zivi-cli standin_ffmpeg standin_realesrgan-ncnn-vulkan >/dev/null
kli="$PWD/build/standard/src/cli/zivi-cli"
ffmpeg="$(command -v ffmpeg)"
export ZIVI_ECHTES_FFMPEG="$ffmpeg"
export PATH="$PWD/build/standard/standins/bin:$PATH"
export ZIVI_STANDIN_LANGSAM="$ms"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The source: 2.4 s of 64x36 at 25 fps with sound, 60 frames; chunks of 5 frames: twelve chunks,
# three for each of four workers.
"$ffmpeg" -v error -f lavfi -i testsrc2=size=64x36:rate=25 -f lavfi -i sine=frequency=440 -t 2.4 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$tmp/quelle.mp4"
optionen=(--en --temp-guard off --chunk-frames 5)

# One job with N workers; prints its wall time in seconds, then that of its three steps
# (prepare, the workers, the join).
lauf() {
  local n="$1" ordner="$tmp/auftrag" aus="$tmp/aus-$1.mp4" t0 t1 t2 t3 pids=() i
  rm -rf "$ordner" "$aus"
  t0="$(date +%s.%N)"
  "$kli" --method ai --prepare "$ordner" "${optionen[@]}" "$tmp/quelle.mp4" -o "$aus" >/dev/null 2>&1
  t1="$(date +%s.%N)"
  for ((i = 0; i < n; i++)); do
    "$kli" --work "$ordner" --gpu "$i" </dev/null >/dev/null 2>>"$tmp/arbeit.log" &
    pids+=($!)
  done
  for i in "${pids[@]}"; do
    wait "$i" || {
      echo "a worker failed:" >&2
      tail "$tmp/arbeit.log" >&2
      kill "${pids[@]}" 2>/dev/null || true
      wait
      exit 1
    }
  done
  t2="$(date +%s.%N)"
  "$kli" --join "$ordner" >/dev/null 2>>"$tmp/arbeit.log" || { echo "the join failed:" >&2; tail "$tmp/arbeit.log" >&2; exit 1; }
  t3="$(date +%s.%N)"
  awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" 'BEGIN { printf "%.2f %.2f %.2f %.2f\n", d - a, b - a, c - b, d - c }'
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo "one job of 60 frames in 12 chunks, Real-ESRGAN stand-in at $ms ms per frame, $(nproc) cores"
declare -A zeit
for n in 1 2 4; do
  werte=()
  for ((r = 0; r < runs; r++)); do
    ergebnis="$(lauf "$n")"
    read -r gesamt vor arbeit fuegen <<<"$ergebnis"
    werte+=("$gesamt")
    printf '%d worker(s): %6.1f s   (prepare %.1f s, workers %.1f s, join %.1f s)\n' "$n" "$gesamt" "$vor" \
      "$arbeit" "$fuegen"
  done
  zeit[$n]="$(printf '%s\n' "${werte[@]}" | median)"
done
for n in 2 4; do
  cmp -s <("$ffmpeg" -v error -i "$tmp/aus-1.mp4" -map 0:v -f framemd5 -) \
    <("$ffmpeg" -v error -i "$tmp/aus-$n.mp4" -map 0:v -f framemd5 -) ||
    { echo "the output of $n workers differs from that of one" >&2; exit 1; }
done
ziel2=0.55
ziel4=0.30
for n in 2 4; do
  ziel="ziel$n"
  awk -v n="$n" -v t="${zeit[$n]}" -v eins="${zeit[1]}" -v ziel="${!ziel}" 'BEGIN {
    v = t / eins
    printf "%d workers against one: %.3f (goal at most %s): %s\n", n, v, ziel, (v <= ziel) ? "met" : "MISSED"
  }'
done
