#!/usr/bin/env bash
# Runs one AI job with GNU parallel: prepares the job folder, starts one worker per GPU and waits
# for them, then joins.
#   scripts/parallel-auftrag.sh GPUS FOLDER [zivi-cli job options] INPUT -o OUTPUT
# GPUS is a list such as 0,1. Locally, the workers share this machine's GPUs. With ZIVI_SSHLOGIN
# set to machines (parallel's --sshlogin list, e.g. gpu1,gpu2 or user@gpu1,user@gpu2), every
# machine runs one worker per GPU of the list; they must all reach FOLDER, INPUT and OUTPUT under
# the same paths (a shared folder) and have zivi-cli on their search path. A folder whose workers
# did not all succeed is kept: run the same command again to finish it.
set -euo pipefail

if [ "$#" -lt 3 ]; then
  echo "usage: $0 GPUS FOLDER [zivi-cli job options] INPUT -o OUTPUT" >&2
  exit 2
fi
gpus="$1"
ordner="$(realpath -m "$2")"
shift 2
case "$gpus" in
  '' | *[!0-9,]* | ,* | *, | *,,*) echo "$0: GPUS must be a list of numbers such as 0,1, not '$gpus'" >&2; exit 2 ;;
esac
zivi="${ZIVI_CLI:-zivi-cli}"

# A folder already prepared for this job is taken as it is.
if [ ! -d "$ordner" ]; then
  "$zivi" --method ai --prepare "$ordner" "$@"
fi

status=0
if [ -z "${ZIVI_SSHLOGIN:-}" ]; then
  # Program and folder come in as parallel's inputs, which it does not scan for its replacement
  # strings: a path may hold braces.
  parallel --will-cite -q -j0 {1} --work {2} --gpu {3} ::: "$zivi" ::: "$ordner" ::: ${gpus//,/ } \
    </dev/null || status=$?
else
  # One parallel per machine with one job slot per GPU. Not --onall: it quotes the command twice
  # for the remote shell and splits a path with blanks.
  IFS=, read -r -a rechner <<<"$ZIVI_SSHLOGIN"
  gpu_liste=(${gpus//,/ })
  pids=()
  for r in "${rechner[@]}"; do
    [ -n "$r" ] || continue
    parallel --will-cite -q -S "$r" -j "${#gpu_liste[@]}" {1} --work {2} --gpu {3} \
      ::: "$zivi" ::: "$ordner" ::: "${gpu_liste[@]}" </dev/null &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
fi
if [ "$status" -ne 0 ]; then
  echo "$0: not every worker succeeded; the job folder $ordner is kept, run the same command again to finish it" >&2
  exit 1
fi
"$zivi" --join "$ordner"
