#!/usr/bin/env bash
# The README's pictures of a classic job: the window during the job and after it, under Xvfb,
# with the FFmpeg stand-in first on the search path and a clip made by the real FFmpeg.
#   scripts/screenshots.sh     writes docs/auftrag-laeuft.png and docs/auftrag-fertig.png (the GPU
#                              at 45 °C, as the nvidia-smi stand-in reports it), and
#                              docs/auftrag-pausiert.png (the stand-in reports a hot GPU: the
#                              thermal guard pauses the job), docs/vorschau.png (the comparison
#                              window of a classic preview of a zone plate),
#                              docs/fortsetzen-frage.png (the question before an AI job that a
#                              killed run of zivi-cli left behind) and
#                              docs/software-encoding.png (the machine's own FFmpeg, without NVENC:
#                              the hint line names the software encoder, the status line the time
#                              remaining) and docs/ki-einstellungen.png (the AI method chosen: the
#                              overlap box, the hint line's chunk length and disk figure, and the
#                              choice of two graphics cards), and
#                              docs/schlange-de.png and docs/schlange-en.png (a queue of four,
#                              the second running)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset standard >/dev/null
cmake --build --preset standard --target bildschirmfoto zivi-cli standin_ffmpeg standin_nvidia-smi \
  standin_realesrgan-ncnn-vulkan >/dev/null
ffmpeg="$(command -v ffmpeg)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$ffmpeg" -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 -t 20 \
  -c:v libx264 -preset ultrafast -c:a aac "$tmp/urlaub.mp4"

export ZIVI_ECHTES_FFMPEG="$ffmpeg"
export PATH="$PWD/build/standard/standins/bin:$PATH"
xvfb-run -a -s "-screen 0 680x740x24" build/standard/tests/bildschirmfoto "$tmp/urlaub.mp4" "$PWD/docs"

# The hot GPU: 45 at start-up, then 70 while the job gets going, then 90 (paused) and 88.
printf '45\n70\n70\n90\n88\n' > "$tmp/temperaturen.txt"
ZIVI_BILD_PAUSE=1 ZIVI_STANDIN_TEMPERATUREN="$tmp/temperaturen.txt" \
  xvfb-run -a -s "-screen 0 680x740x24" build/standard/tests/bildschirmfoto "$tmp/urlaub.mp4" "$PWD/docs"

# The comparison window: a zone plate (rings that get finer away from the top left corner), four
# times larger at Full HD; the crop from the middle shows how each scaler keeps the fine rings.
"$ffmpeg" -v error -y -f lavfi \
  -i "color=c=gray:size=480x270:rate=25,format=gray,geq=lum='128+110*sin(0.0034*(X*X+Y*Y))',format=yuv420p" \
  -t 2 -c:v libx264 -preset ultrafast -crf 10 "$tmp/zonenplatte.mp4"
ZIVI_BILD_VORSCHAU=1 xvfb-run -a -s "-screen 0 1600x700x24" build/standard/tests/bildschirmfoto \
  "$tmp/zonenplatte.mp4" "$PWD/docs"

# The question before continuing: zivi-cli runs the same AI job in chunks of 10 frames and is
# killed (by the Real-ESRGAN stand-in) in the third; then the window starts it again.
ZIVI_BILD_FORTSETZEN="$PWD/build/standard/src/cli/zivi-cli" ZIVI_STANDIN_PROTOKOLL="$tmp/aufrufe.txt" \
  xvfb-run -a -s "-screen 0 900x740x24" build/standard/tests/bildschirmfoto "$tmp/urlaub.mp4" "$PWD/docs"

# No NVIDIA card: the machine's own FFmpeg alone on the search path (no stand-in).
PATH="$(dirname "$ffmpeg"):/usr/bin:/bin" ZIVI_BILD_SOFTWARE=1 \
  xvfb-run -a -s "-screen 0 680x740x24" build/standard/tests/bildschirmfoto "$tmp/urlaub.mp4" "$PWD/docs"

# The AI method's settings: the overlap box beside the sharpen box, and the hint line; with the
# two cards Real-ESRGAN names, the card row below the lists.
ZIVI_STANDIN_KARTEN="NVIDIA GeForce RTX 4070;AMD Radeon RX 7800 XT" ZIVI_BILD_KI=1 xvfb-run -a -s "-screen 0 680x740x24" build/standard/tests/bildschirmfoto "$tmp/urlaub.mp4" "$PWD/docs"

# A queue of four in both languages: the first done, the second running with settings of its own.
for sprache in de en; do
  ZIVI_BILD_SCHLANGE=$sprache xvfb-run -a -s "-screen 0 760x900x24" build/standard/tests/bildschirmfoto \
    "$tmp/urlaub.mp4" "$PWD/docs"
done
