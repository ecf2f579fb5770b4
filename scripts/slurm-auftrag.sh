#!/usr/bin/env bash
# Runs one AI job on a Slurm cluster: prepares the job folder, submits an array of WORKERS
# workers (scripts/slurm-arbeiter.sbatch) and the join (scripts/slurm-fuegen.sbatch), which waits
# for the whole array with --dependency=afterok. Prints the two job ids, array first.
#   scripts/slurm-auftrag.sh WORKERS FOLDER [zivi-cli job options] INPUT -o OUTPUT
# FOLDER, INPUT and OUTPUT must be reachable under the same paths on every node. sbatch's own
# variables choose partition and account (SBATCH_PARTITION, SBATCH_ACCOUNT, ...); ZIVI_CLI names the
# program when it is not on the search path of the nodes.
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
ordner="$(realpath -m "$ordner")"
zivi="${ZIVI_CLI:-zivi-cli}"

"$zivi" --method ai --prepare "$ordner" "$@" >&2
feld="$(sbatch --parsable --array="1-$anzahl" "$hier/slurm-arbeiter.sbatch" "$ordner")"
feld="${feld%%;*}"
fuegen="$(sbatch --parsable --dependency="afterok:$feld" "$hier/slurm-fuegen.sbatch" "$ordner")"
fuegen="${fuegen%%;*}"
echo "$feld $fuegen"
echo "workers: job $feld (array 1-$anzahl); join: job $fuegen; progress: $zivi --status $ordner" >&2
