#!/usr/bin/env bash
# Times one AI job with 1, 2 and 4 Real-ESRGAN processes per GPU on a card that has room for 4 at
# once, on the stand-ins: the stand-in Real-ESRGAN takes one of K places on the card before its
# first frame (waiting while all are taken) and then sleeps a fixed time per frame, without the
# processor, so that this machine's few cores do not decide the outcome. Prints each run's wall
# time, the Real-ESRGAN runs that ran at once, and the ratio against one process per GPU; the goal
# is at most 0.55 with 2 and at most 0.30 with 4. The outputs must hold the same frames. Fails
# only when a run fails or the frames differ.
#   scripts/bench-pro-gpu.sh                 1000 ms per frame, 12 chunks of 8 frames, K = 4 (about 4 min)
#   MS=300 K=2 scripts/bench-pro-gpu.sh      faster frames (the processor's steps weigh more), room for two
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

ms="${MS:-1000}"
plaetze="${K:-4}"
chunk=8

cmake --preset standard >/dev/null
cmake --build --preset standard --target zivi-cli standin_ffmpeg standin_realesrgan-ncnn-vulkan >/dev/null
kli="$PWD/build/standard/src/cli/zivi-cli"
ffmpeg="$(command -v ffmpeg)"
export ZIVI_ECHTES_FFMPEG="$ffmpeg"
export PATH="$PWD/build/standard/standins/bin:$PATH"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export ZIVI_STANDIN_LANGSAM="$ms" ZIVI_STANDIN_KARTE="$plaetze" ZIVI_STANDIN_KARTE_ORDNER="$tmp/karte"

# The source: 3.84 s of 64x36 at 25 fps with sound, 96 frames; chunks of 8 frames: twelve chunks.
"$ffmpeg" -v error -f lavfi -i testsrc2=size=64x36:rate=25 -f lavfi -i sine=frequency=440 -t 3.84 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$tmp/quelle.mp4"
optionen=(--en --method ai --temp-guard off --chunk-frames "$chunk" --resolution fullhd --encoder h264 --color sdr8)

# One job with N processes per GPU; prints its wall time in seconds. The stand-ins record their
# runs in N.zeiten.
lauf() {
  local n="$1" t0 t1
  mkdir -p "$tmp/$n"
  t0="$(date +%s.%N)"
  ZIVI_STANDIN_ZEITEN="$tmp/$n.zeiten" \
    "$kli" "${optionen[@]}" --per-gpu "$n" "$tmp/quelle.mp4" -o "$tmp/$n/aus.mp4" </dev/null >"$tmp/$n.log" 2>&1 ||
    { echo "the job with $n per GPU failed:" >&2; tail "$tmp/$n.log" >&2; exit 1; }
  t1="$(date +%s.%N)"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
# How many Real-ESRGAN runs of a record ran at once at most.
zugleich() {
  awk '$2 == "realesrgan-ncnn-vulkan" { print $4, ($1 == "start") ? 1 : -1 }' "$1" | sort -n -k1,1 |
    awk '{ c += $2; if (c > m) m = c } END { printf "%d\n", m }'
}
bilder() { "$ffmpeg" -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }

echo "one AI job of 96 frames in 12 chunks of $chunk, Real-ESRGAN stand-in at $ms ms per frame," \
  "a card with room for $plaetze runs, $(nproc) cores"
declare -A zeit
for n in 1 2 4; do zeit[$n]="$(lauf "$n")"; done
gleich="frame-identical (framemd5 of the video stream)"
for n in 2 4; do
  cmp -s <(bilder "$tmp/1/aus.mp4") <(bilder "$tmp/$n/aus.mp4") || gleich="DIFFERENT"
done

printf '%-16s %12s %16s %12s\n' "per GPU" "wall time" "Real-ESRGAN at once" "ratio to 1"
for n in 1 2 4; do
  printf '%-16s %10.2f s %16s %12s\n' "$n" "${zeit[$n]}" "$(zugleich "$tmp/$n.zeiten")" \
    "$(awk -v a="${zeit[$n]}" -v b="${zeit[1]}" 'BEGIN { printf "%.3f", a / b }')"
done
echo "the outputs: $gleich"
awk -v z1="${zeit[1]}" -v z2="${zeit[2]}" -v z4="${zeit[4]}" 'BEGIN {
  printf "2 per GPU: %.3f (goal at most 0.55): %s\n", z2 / z1, (z2 / z1 <= 0.55) ? "met" : "MISSED"
  printf "4 per GPU: %.3f (goal at most 0.30): %s\n", z4 / z1, (z4 / z1 <= 0.30) ? "met" : "MISSED"
}'
[[ "$gleich" != DIFFERENT ]] || { echo "the runs' outputs hold different frames" >&2; exit 1; }
