#!/usr/bin/env bash
# One AI job spread over several workers by the schedulers its users run, against the same job
# run by one process: the repository's Slurm scripts on a throw-away single-node cluster (three
# workers in an array and the dependent join; one task killed mid-job, requeued with
# scripts/slurm-nachholen.sh), and scripts/parallel-auftrag.sh with two local workers and with two
# machines through GNU parallel's ssh transport (a stand-in ssh that runs the command here).
# The real FFmpeg; the stand-ins for Real-ESRGAN and NVENC. Exit status 77: skipped.
#   verteilt.sh slurm|parallel ZIVI_CLI STANDIN_FOLDER
set -euo pipefail

art="${1:?slurm or parallel}"
kli="${2:?zivi-cli}"
standins="${3:?stand-in folder}"
quelle="$(cd "$(dirname "$0")/../.." && pwd)"

ffmpeg="$(command -v ffmpeg)" || { echo "no real FFmpeg on the search path" >&2; exit 1; }
ffprobe="$(command -v ffprobe)" || { echo "no real FFprobe on the search path" >&2; exit 1; }
command -v parallel >/dev/null || { echo "GNU parallel is missing (scripts/setup.sh installs it)" >&2; exit 1; }
export ZIVI_ECHTES_FFMPEG="$ffmpeg"
export PATH="$(dirname "$kli"):$standins:$PATH"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/zivi-verteilt.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
# A space and braces in every path: the scripts hand them through sbatch, parallel (which replaces
# "{}" and "{.}" in its command) and ssh.
w="$tmp/mit leer {.}"
mkdir "$w"

fehler() {
  echo "FAILED: $*" >&2
  exit 1
}

# 16 frames with sound in chunks of 2: eight chunks.
"$ffmpeg" -v error -f lavfi -i testsrc2=size=64x36:rate=25 -f lavfi -i sine=frequency=440 -t 0.64 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$w/clip.mp4"
optionen=(--en --temp-guard off --chunk-frames 2)

# Real-ESRGAN's calls in a protocol file.
ki_aufrufe() { grep -c '^realesrgan-ncnn-vulkan ' "$1" || true; }
bilder() { "$ffmpeg" -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }
hat_ton() { [ "$("$ffprobe" -v error -select_streams a -show_entries stream=codec_type -of csv=p=0 "$1")" = audio ]; }

# The same job in one process.
ZIVI_STANDIN_PROTOKOLL="$tmp/eins.txt" zivi-cli --method ai "${optionen[@]}" "$w/clip.mp4" -o "$w/eins.mp4" \
  >/dev/null 2>"$tmp/eins.log" || { cat "$tmp/eins.log" >&2; fehler "the one-process run"; }
haeppchen="$(ki_aufrufe "$tmp/eins.txt")"
[ "$haeppchen" -ge 6 ] || fehler "the one-process run had $haeppchen chunks, expected several"
bilder "$w/eins.mp4" >"$tmp/eins.md5"

vergleichen() {  # OUTPUT PROTOCOL MOST_CALLS
  local aus="$1" aufrufe
  [ -f "$aus" ] || fehler "no output $aus"
  bilder "$aus" | cmp -s - "$tmp/eins.md5" || fehler "$aus: its frames differ from the one-process run"
  hat_ton "$aus" || fehler "$aus has no sound"
  aufrufe="$(ki_aufrufe "$2")"
  [ "$aufrufe" -ge "$haeppchen" ] && [ "$aufrufe" -le "$3" ] ||
    fehler "$aus: Real-ESRGAN ran $aufrufe times for $haeppchen chunks (at most $3)"
}

case "$art" in
  parallel)
    # Slowed so that both workers are at work at the same time.
    export ZIVI_STANDIN_LANGSAM=50
    ZIVI_STANDIN_PROTOKOLL="$tmp/lokal.txt" bash "$quelle/scripts/parallel-auftrag.sh" 0,1 "$w/lokal" \
      "${optionen[@]}" "$w/clip.mp4" -o "$w/lokal.mp4" >/dev/null 2>"$tmp/lokal.log" ||
      { cat "$tmp/lokal.log" >&2; fehler "parallel-auftrag.sh with two local GPUs"; }
    vergleichen "$w/lokal.mp4" "$tmp/lokal.txt" "$haeppchen"
    for gpu in 0 1; do
      grep -q -- " -g $gpu" "$tmp/lokal.txt" || fehler "no worker used GPU $gpu"
    done

    # Two machines sharing the folder, one worker each; the stand-in ssh drops its options and
    # the machine's name and runs the command here, as the remote shell would. Like sshd, it sets
    # SHELL to the login shell: GNU parallel's remote side runs the job with $SHELL, and the
    # environment this test inherits need not have it.
    cat >"$tmp/ssh" <<'SSH'
#!/usr/bin/env bash
while [ "$#" -gt 0 ]; do
  case "$1" in
    -l | -p | -o | -S) shift 2 ;;
    --) shift; break ;;
    -*) shift ;;
    *) break ;;
  esac
done
echo "$1" >>"$ZIVI_SSH_RECHNER"
shift
if [ "${1:-}" = -- ]; then shift; fi
export SHELL=/bin/bash
exec bash -c "$*"
SSH
    chmod +x "$tmp/ssh"
    PARALLEL_SSH="$tmp/ssh" ZIVI_SSHLOGIN=rechner1,rechner2 ZIVI_STANDIN_PROTOKOLL="$tmp/ssh.txt" \
      ZIVI_SSH_RECHNER="$tmp/rechner.txt" \
      bash "$quelle/scripts/parallel-auftrag.sh" 0 "$w/ssh" "${optionen[@]}" "$w/clip.mp4" -o "$w/ssh.mp4" \
      >/dev/null 2>"$tmp/ssh.log" || { cat "$tmp/ssh.log" >&2; fehler "parallel-auftrag.sh over ssh"; }
    vergleichen "$w/ssh.mp4" "$tmp/ssh.txt" "$haeppchen"
    for rechner in rechner1 rechner2; do
      grep -qx "$rechner" "$tmp/rechner.txt" || fehler "no worker ran on $rechner"
    done

    # Job folders whose paths hold what a shell, parallel or a file system may take apart: each
    # reaches every worker whole, and the job gives the one-process run's frames.
    pfade=(
      "blanks  and	a tab"
      "quotes ' and \" and \\"
      "braces {} {.} {1} {/.}"
      'dollar $HOME $(false) `false`'
      "percent 100% %d %s"
      $'bytes \xff\xfe no UTF-8'
      $'a line\nend'
      $'a line end at the end\n'
    )
    nr=0
    for name in "${pfade[@]}"; do
      nr=$((nr + 1))
      ordner="$w/$name"
      rm -f "$tmp/pfad.txt"
      ZIVI_STANDIN_PROTOKOLL="$tmp/pfad.txt" bash "$quelle/scripts/parallel-auftrag.sh" 0,1 "$ordner" \
        "${optionen[@]}" "$w/clip.mp4" -o "$w/pfad$nr.mp4" >/dev/null 2>"$tmp/pfad.log" ||
        { cat "$tmp/pfad.log" >&2; fehler "parallel-auftrag.sh with the folder $(printf %q "$ordner")"; }
      vergleichen "$w/pfad$nr.mp4" "$tmp/pfad.txt" "$haeppchen"
      [ ! -e "$ordner" ] || fehler "the folder $(printf %q "$ordner") is left after the join"
    done

    # A folder that holds another job: refused with status 2, named, and not touched, by both
    # scripts (slurm-auftrag.sh refuses before it submits anything).
    fremd="$w/fremd"
    zivi-cli --method ai "${optionen[@]}" --prepare "$fremd" "$w/clip.mp4" -o "$w/fremd.mp4" >/dev/null 2>&1 ||
      fehler "preparing a folder for another job"
    vorher="$(cd "$fremd" && find . -type f -exec md5sum {} + | sort)"
    for skript in parallel-auftrag.sh slurm-auftrag.sh; do
      status=0
      bash "$quelle/scripts/$skript" 2 "$fremd" "${optionen[@]}" "$w/clip.mp4" -o "$w/anders.mp4" \
        >/dev/null 2>"$tmp/fremd.log" || status=$?
      [ "$status" -eq 2 ] || { cat "$tmp/fremd.log" >&2; fehler "$skript took a folder of another job (status $status)"; }
      grep -qF "holds another job ($w/clip.mp4 -> $w/fremd.mp4): another output file" "$tmp/fremd.log" ||
        { cat "$tmp/fremd.log" >&2; fehler "$skript did not name the folder's job"; }
      [ "$(cd "$fremd" && find . -type f -exec md5sum {} + | sort)" = "$vorher" ] || fehler "$skript changed the folder"
      [ ! -e "$w/anders.mp4" ] || fehler "$skript wrote an output"
    done
    ;;

  slurm)
    export ZIVI_STANDIN_PROTOKOLL="$tmp/slurm.txt"
    # Slowed so that the kill finds the workers in the middle of the job; the killed worker's
    # claim is stale after two seconds, not five minutes.
    export ZIVI_STANDIN_LANGSAM=150 ZIVI_STALE_AFTER=2
    mkdir "$tmp/cluster"
    cd "$w"
    export quelle w tmp haeppchen optionen_text="${optionen[*]}"
    set +e
    # Within a limit below the test's own: when it runs out, the cluster script stops its jobs and
    # daemons (a test killed from outside would leave that to its watcher).
    timeout -k 20 240 bash "$quelle/tests/langsam/slurm_cluster.sh" "$tmp/cluster" bash -c '
      set -euo pipefail
      fehler() { echo "FAILED: $*" >&2; exit 1; }
      # Asks every tenth of a second, for at most $1 seconds.
      warten_bis() {
        local ende=$((SECONDS + $1)); shift
        until "$@"; do
          [ "$SECONDS" -lt "$ende" ] || return 1
          sleep 0.1
        done
      }
      zustand() { scontrol show job "$1" -o | grep -o "JobState=[A-Z_]*" | head -n 1 | cut -d= -f2; }
      laeuft() { [ "$(zustand "$1")" = RUNNING ]; }
      ist() { [ "$(zustand "$1")" = "$2" ]; }
      fertig() { case "$(zustand "$1")" in COMPLETED | FAILED | CANCELLED | TIMEOUT) return 0 ;; esac; return 1; }
      zwei_aufrufe() { [ "$(cat "$ZIVI_STANDIN_PROTOKOLL" 2>/dev/null | grep -c "^realesrgan-ncnn-vulkan ")" -ge 2 ]; }
      # The worker of task 2 names its process in its log.
      pid_gemeldet() { grep -q "process [0-9]" "slurm-${feld}_2.out" 2>/dev/null; }
      zeigen() {
        squeue -a -r -t all >&2 || true
        for f in slurm-*.out; do echo "---- $f" >&2; cat "$f" >&2; done
        for f in "$tmp"/cluster/slurm/log/slurm*.log; do echo "---- $f (end)" >&2; tail -n 40 "$f" >&2; done
      }
      trap "[ \$? -eq 0 ] || zeigen" EXIT

      # shellcheck disable=SC2086
      ids="$(bash "$quelle/scripts/slurm-auftrag.sh" 3 "$w/auftrag" $optionen_text "$w/clip.mp4" -o "$w/slurm.mp4")"
      read -r feld fuegen <<<"$ids"
      # The worker of the second task, killed once it and the others are at work.
      warten_bis 60 pid_gemeldet || fehler "task 2 never ran"
      warten_bis 60 zwei_aufrufe || fehler "the workers never called Real-ESRGAN"
      laeuft "${feld}_2" || fehler "task 2 ended before it could be killed ($(zustand "${feld}_2"))"
      getoetet="$(grep -o "process [0-9]*" "slurm-${feld}_2.out" | cut -d" " -f2)"
      kill -KILL "$getoetet"
      warten_bis 30 ist "${feld}_2" FAILED || fehler "task 2 did not fail after its kill ($(zustand "${feld}_2"))"
      # Until the join has run, or the requeued task has failed again (the join would wait forever).
      ende() { fertig "$fuegen" || ist "${feld}_2" FAILED; }
      # Slurm starts a requeued task with a fresh log. A task that failed again with the first
      # run (the killed worker) still in its log never reached its script: Slurm could not launch
      # it, and the script is run again, as a user would (at most twice more). A worker that ran
      # and failed fails the test.
      for versuch in 1 2 3; do
        bash "$quelle/scripts/slurm-nachholen.sh" "$feld" "$fuegen"
        warten_bis 120 ende || fehler "the join did not run ($(zustand "$fuegen"))"
        ist "${feld}_2" FAILED && grep -q "process $getoetet:" "slurm-${feld}_2.out" || break
        echo "the requeued task 2 was not launched (attempt $versuch); requeued again" >&2
        zeigen
      done
      ist "${feld}_2" COMPLETED || fehler "the requeued task 2 ended $(zustand "${feld}_2")"
      ist "$fuegen" COMPLETED || fehler "the join ended $(zustand "$fuegen")"
      for i in 1 3; do ist "${feld}_$i" COMPLETED || fehler "task $i ended $(zustand "${feld}_$i")"; done
      scontrol show job "${feld}_2" -o | grep -q "Restarts=[1-9]" || fehler "task 2 was not run again"
    '
    status=$?
    set -e
    [ "$status" -eq 0 ] || exit "$status"
    # The killed worker's chunk may have been upscaled twice, no other.
    vergleichen "$w/slurm.mp4" "$tmp/slurm.txt" $((haeppchen + 1))
    ;;
  *) fehler "unknown case $art (slurm, parallel)" ;;
esac
echo "PASSED: $art"
