#!/usr/bin/env bash
# Runs one AI job on a Slurm cluster: prepares the job folder, submits an array of WORKERS
# workers (scripts/slurm-arbeiter.sbatch) and the join (scripts/slurm-fuegen.sbatch), which waits
# for the whole array with --dependency=afterok. Prints the two job ids, array first.
#   scripts/slurm-auftrag.sh WORKERS FOLDER [zivi-cli job options] INPUT -o OUTPUT
# FOLDER, INPUT and OUTPUT must be reachable under the same paths on every node. sbatch's own
# variables choose partition and account (SBATCH_PARTITION, SBATCH_ACCOUNT, ...); ZIVI_CLI names the
# program when it is not on the search path of the nodes. An existing FOLDER is taken only when it
# was prepared for this input, output and settings (submitted again: the workers do what is still
# missing); one that holds another job is refused with exit status 2, and nothing is submitted.
set -euo pipefail

if [ "$#" -lt 3 ]; then
  echo "usage: $0 WORKERS FOLDER [zivi-cli job options] INPUT -o OUTPUT" >&2
  exit 2
fi
anzahl="$1"
ordner="$2"
shift 2
case "$anzahl" in
  '' | *[!0-9]* | 0) echo "$0: WORKERS must be a positive number, not '$anzahl'" >&2; exit 2 ;;
esac
hier="$(cd "$(dirname "$0")" && pwd)"
# Whole, whatever its bytes: a line end at the end of the path, too.
ordner="$(realpath -m -- "$ordner" && printf x)"
ordner="${ordner%$'\n'x}"
zivi="${ZIVI_CLI:-zivi-cli}"

status=0
"$zivi" --method ai --prepare "$ordner" "$@" >&2 || status=$?
if [ "$status" -ne 0 ]; then
  echo "$0: the job folder $ordner cannot be used for this job (see above); nothing was submitted" >&2
  exit "$status"
fi
feld="$(sbatch --parsable --array="1-$anzahl" "$hier/slurm-arbeiter.sbatch" "$ordner")"
feld="${feld%%;*}"
fuegen="$(sbatch --parsable --dependency="afterok:$feld" "$hier/slurm-fuegen.sbatch" "$ordner")"
fuegen="${fuegen%%;*}"
echo "$feld $fuegen"
echo "workers: job $feld (array 1-$anzahl); join: job $fuegen; progress: $zivi --status $ordner" >&2
