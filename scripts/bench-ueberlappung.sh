#!/usr/bin/env bash
# Times one AI job with the steps of neighbouring chunks overlapping (the default) and without,
# against the time its Real-ESRGAN runs take alone, on the stand-ins: the stand-in Real-ESRGAN
# sleeps a fixed time per frame as a GPU would take it, without the processor, so that this
# machine's few cores do not decide the outcome. Prints the wall time with the overlap, without
# it, the sum of the Real-ESRGAN runs' durations in the run with the overlap (recorded by the
# stand-ins), and the ratios; the goal is at most 1.10 for the overlap against Real-ESRGAN alone.
# The two outputs must hold the same frames. Fails only when a run fails or the frames differ.
#   scripts/bench-ueberlappung.sh                      80 ms per frame, 12 chunks of 8 frames
#   MS=150 scripts/bench-ueberlappung.sh               slower frames
#   OHNE_OPTION= scripts/bench-ueberlappung.sh         both runs with the program's default
set -euo pipefail
# A failure inside a command substitution (one job's run) ends the benchmark as well.
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

ms="${MS:-80}"
chunk=8
# Each encode sleeps a quarter of its chunk's Real-ESRGAN sleep before the real FFmpeg starts, so
# that extraction and encode together take a quarter or more of the job, as beside a real card.
kodieren_ms="${KODIEREN_MS:-$((ms * chunk / 4))}"
# The command line's switch that turns the overlap off.
ohne_option="${OHNE_OPTION---no-overlap}"

cmake --preset standard >/dev/null
cmake --build --preset standard --target zivi-cli standin_ffmpeg standin_realesrgan-ncnn-vulkan >/dev/null
kli="$PWD/build/standard/src/cli/zivi-cli"
ffmpeg="$(command -v ffmpeg)"
export ZIVI_ECHTES_FFMPEG="$ffmpeg"
export PATH="$PWD/build/standard/standins/bin:$PATH"
export ZIVI_STANDIN_LANGSAM="$ms" ZIVI_STANDIN_LANGSAM_KODIEREN="$kodieren_ms"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The source: 3.84 s of 64x36 at 25 fps with sound, 96 frames; chunks of 8 frames: twelve chunks.
"$ffmpeg" -v error -f lavfi -i testsrc2=size=64x36:rate=25 -f lavfi -i sine=frequency=440 -t 3.84 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$tmp/quelle.mp4"
optionen=(--en --method ai --temp-guard off --chunk-frames "$chunk" --resolution fullhd --encoder h264 --color sdr8)

# One job in a folder of its own (NAME, then extra options); prints its wall time in seconds. The
# stand-ins record their runs in NAME.zeiten and the frames on the disk in NAME.bilder.
lauf() {
  local name="$1" t0 t1
  shift
  mkdir -p "$tmp/$name"
  t0="$(date +%s.%N)"
  ZIVI_STANDIN_ZEITEN="$tmp/$name.zeiten" ZIVI_STANDIN_BILDER_ZAEHLEN="$tmp/$name" \
    ZIVI_STANDIN_BILDER_PROTOKOLL="$tmp/$name.bilder" \
    "$kli" "${optionen[@]}" "$@" "$tmp/quelle.mp4" -o "$tmp/$name/aus.mp4" </dev/null >"$tmp/$name.log" 2>&1 ||
    { echo "the job $name failed:" >&2; tail "$tmp/$name.log" >&2; exit 1; }
  t1="$(date +%s.%N)"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

# From a record of the stand-ins: the sum of one tool's run durations in seconds, the number of
# its runs and how many of them ran at once at most.
werkzeug_zeiten() {
  local datei="$1" werkzeug="$2"
  awk -v w="$werkzeug" '$2 == w { if ($1 == "start") s[$3] = $4; else if ($3 in s) { sum += $4 - s[$3]; n++ } }
    END { printf "%.3f %d", sum / 1e9, n }' "$datei"
  awk -v w="$werkzeug" '$2 == w { print $4, ($1 == "start") ? 1 : -1 }' "$datei" | sort -n -k1,1 |
    awk '{ c += $2; if (c > m) m = c } END { printf " %d\n", m }'
}
# The extractions' or encodes' sum in seconds.
art_summe() {
  awk -v a="$2" '$2 == "ffmpeg" { art = ($1 == "start") ? $5 : $6
      if (art != a) next
      if ($1 == "start") s[$3] = $4; else if ($3 in s) sum += $4 - s[$3] }
    END { printf "%.3f", sum / 1e9 }' "$1"
}
hoechstens() { sort -n "$1" | tail -n 1; }

echo "one AI job of 96 frames in 12 chunks of $chunk, Real-ESRGAN stand-in at $ms ms per frame," \
  "each encode $kodieren_ms ms slower, $(nproc) cores"
mit="$(lauf mit)"
ohne="$(lauf ohne ${ohne_option:+"$ohne_option"})"
read -r ki_summe ki_laeufe ki_zugleich < <(werkzeug_zeiten "$tmp/mit.zeiten" realesrgan-ncnn-vulkan)
read -r ki_ohne _ ki_zugleich_ohne < <(werkzeug_zeiten "$tmp/ohne.zeiten" realesrgan-ncnn-vulkan)

if cmp -s <("$ffmpeg" -v error -i "$tmp/mit/aus.mp4" -map 0:v -f framemd5 -) \
  <("$ffmpeg" -v error -i "$tmp/ohne/aus.mp4" -map 0:v -f framemd5 -); then
  gleich="frame-identical (framemd5 of the video stream)"
else
  gleich="DIFFERENT"
fi

printf '%-28s %12s %12s\n' "" "with overlap" "without"
printf '%-28s %10.2f s %10.2f s\n' "wall time of the job" "$mit" "$ohne"
printf '%-28s %10.2f s %10.2f s\n' "Real-ESRGAN runs, sum" "$ki_summe" "$ki_ohne"
printf '%-28s %10.2f s %10.2f s\n' "extractions, sum" "$(art_summe "$tmp/mit.zeiten" extraktion)" \
  "$(art_summe "$tmp/ohne.zeiten" extraktion)"
printf '%-28s %10.2f s %10.2f s\n' "encodes, sum" "$(art_summe "$tmp/mit.zeiten" kodierung)" \
  "$(art_summe "$tmp/ohne.zeiten" kodierung)"
printf '%-28s %12s %12s\n' "Real-ESRGAN at once, most" "$ki_zugleich" "$ki_zugleich_ohne"
printf '%-28s %12s %12s\n' "frames on the disk, most" "$(hoechstens "$tmp/mit.bilder")" \
  "$(hoechstens "$tmp/ohne.bilder")"
echo "Real-ESRGAN runs: $ki_laeufe; the outputs: $gleich"
awk -v mit="$mit" -v ohne="$ohne" -v ki="$ki_summe" 'BEGIN {
  v = mit / ki
  printf "with overlap / Real-ESRGAN alone: %.3f (goal at most 1.10): %s\n", v, (v <= 1.10) ? "met" : "MISSED"
  printf "without / with overlap: %.3f\n", ohne / mit
}'
[[ "$gleich" != DIFFERENT ]] || { echo "the two runs' outputs hold different frames" >&2; exit 1; }
