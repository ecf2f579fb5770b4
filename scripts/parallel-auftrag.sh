#!/usr/bin/env bash
# Runs one AI job with GNU parallel: prepares the job folder, starts one worker per GPU and waits
# for them, then joins.
#   scripts/parallel-auftrag.sh GPUS FOLDER [zivi-cli job options] INPUT -o OUTPUT
# GPUS is a list such as 0,1. Locally, the workers share this machine's GPUs. With ZIVI_SSHLOGIN
# set to machines (parallel's --sshlogin list, e.g. gpu1,gpu2 or user@gpu1,user@gpu2), every
# machine runs one worker per GPU of the list; they must all reach FOLDER, INPUT and OUTPUT under
# the same paths (a shared folder) and have zivi-cli on their search path. A folder whose workers
# did not all succeed is kept: run the same command again to finish it. An existing FOLDER is
# taken only when it was prepared for this input, output and settings; one that holds another
# job is refused (exit status 2, as zivi-cli --prepare refuses it).
set -euo pipefail

if [ "$#" -lt 3 ]; then
  echo "usage: $0 GPUS FOLDER [zivi-cli job options] INPUT -o OUTPUT" >&2
  exit 2
fi
gpus="$1"
# Whole, whatever its bytes: a line end at the end of the path, too.
ordner="$(realpath -m -- "$2" && printf x)"
ordner="${ordner%$'\n'x}"
shift 2
case "$gpus" in
  '' | *[!0-9,]* | ,* | *, | *,,*) echo "$0: GPUS must be a list of numbers such as 0,1, not '$gpus'" >&2; exit 2 ;;
esac
zivi="${ZIVI_CLI:-zivi-cli}"

# Prepares the folder, or checks that an existing one holds this very job (then it is taken as
# it is, with the chunks done so far); a folder of another job ends the script here.
status=0
"$zivi" --method ai --prepare "$ordner" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "$0: the job folder $ordner cannot be used for this job (see above); nothing was started" >&2
  exit "$status"
fi

# Program and folder come in as parallel's inputs, which it does not scan for its replacement
# strings (a path may hold braces), each ended by a NUL byte, so that a line end in a path
# does not split it.
prog="$(mktemp "${TMPDIR:-/tmp}/parallel-auftrag.XXXXXX")"
ein="$(mktemp "${TMPDIR:-/tmp}/parallel-auftrag.XXXXXX")"
trap 'rm -f "$prog" "$ein"' EXIT
printf '%s\0' "$zivi" >"$prog"
printf '%s\0' "$ordner" >"$ein"
if [ -z "${ZIVI_SSHLOGIN:-}" ]; then
  parallel --will-cite -0 -q -j0 {1} --work {2} --gpu {3} :::: "$prog" :::: "$ein" ::: ${gpus//,/ } \
    </dev/null || status=$?
else
  # One parallel per machine with one job slot per GPU. Not --onall: it quotes the command twice
  # for the remote shell and splits a path with blanks.
  IFS=, read -r -a rechner <<<"$ZIVI_SSHLOGIN"
  gpu_liste=(${gpus//,/ })
  pids=()
  for r in "${rechner[@]}"; do
    [ -n "$r" ] || continue
    parallel --will-cite -0 -q -S "$r" -j "${#gpu_liste[@]}" {1} --work {2} --gpu {3} \
      :::: "$prog" :::: "$ein" ::: "${gpu_liste[@]}" </dev/null &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
fi
if [ "$status" -ne 0 ]; then
  echo "$0: not every worker succeeded; the job folder $ordner is kept, run the same command again to finish it" >&2
  exit 1
fi
"$zivi" --join "$ordner"
