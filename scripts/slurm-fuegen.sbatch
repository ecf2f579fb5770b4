#!/usr/bin/env bash
# Joins an AI job folder once its workers are through: the segments with the source's audio
# into the output named at the preparation. Submitted by scripts/slurm-auftrag.sh with
# --dependency=afterok on the worker array; by hand:
#   sbatch --dependency=afterok:ARRAY_JOB_ID scripts/slurm-fuegen.sbatch FOLDER
#
#SBATCH --job-name=zivi-fuegen
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

ordner="${1:?usage: sbatch slurm-fuegen.sbatch FOLDER}"
exec "${ZIVI_CLI:-zivi-cli}" --join "$ordner"
