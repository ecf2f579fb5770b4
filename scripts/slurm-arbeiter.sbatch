#!/usr/bin/env bash
# One worker of an AI job folder, as a task of a Slurm job array: takes chunks until none is left.
# The folder is made beforehand with `zivi-cli --method ai --prepare FOLDER ... INPUT -o OUTPUT`
# and must be reachable under the same path on every node (NFS or another shared file system).
#   sbatch --array=1-4 scripts/slurm-arbeiter.sbatch FOLDER
# scripts/slurm-auftrag.sh does the preparation, this array and the join in one go.
#
#SBATCH --job-name=zivi-arbeit
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=2
# One GPU per worker: take out the second '#' on a cluster whose nodes declare their GPUs.
##SBATCH --gres=gpu:1
set -euo pipefail

ordner="${1:?usage: sbatch --array=1-N slurm-arbeiter.sbatch FOLDER}"
zivi="${ZIVI_CLI:-zivi-cli}"

# The GPU: ZIVI_GPU when set (exported into the job by sbatch); otherwise the one Slurm gave this
# task. Slurm limits CUDA to it through CUDA_VISIBLE_DEVICES, numbered as the task sees the GPUs:
# the node's own index, or 0 where the node confines a job to its devices (ConstrainDevices).
# The worker hands one index to Real-ESRGAN (Vulkan, which does not read that variable) and to
# NVENC (CUDA, which does), so the limit is lifted and the index counts the same for both.
gpu="${ZIVI_GPU:-}"
if [ -z "$gpu" ]; then
  sichtbar="${CUDA_VISIBLE_DEVICES:-${SLURM_JOB_GPUS:-}}"
  gpu="${sichtbar%%,*}"
  if [ -n "$gpu" ]; then unset CUDA_VISIBLE_DEVICES; fi
fi

# The worker takes over this process.
echo "task ${SLURM_ARRAY_TASK_ID:-?} of job ${SLURM_ARRAY_JOB_ID:-?} on $(hostname), process $$${gpu:+, GPU $gpu}: $ordner"
if [ -n "$gpu" ]; then
  exec "$zivi" --work "$ordner" --gpu "$gpu"
fi
exec "$zivi" --work "$ordner"
