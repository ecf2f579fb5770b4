#!/usr/bin/env bash
# After a worker of the array was lost (its node failed, it was killed, it ran out of time):
# puts every failed task of the array back in the queue at once, and points the join at the
# array's tasks that are still to run. Slurm never releases a join whose afterok on the array
# has failed once, requeued task or not, so the join's dependency is set anew here.
# The chunk the lost worker held is taken again by whichever worker comes first.
#   scripts/slurm-nachholen.sh ARRAY_JOB_ID JOIN_JOB_ID
set -euo pipefail

if [ "$#" -ne 2 ]; then
  echo "usage: $0 ARRAY_JOB_ID JOIN_JOB_ID (as printed by slurm-auftrag.sh)" >&2
  exit 2
fi
feld="$1"
fuegen="$2"

verloren="$(squeue -h -r -j "$feld" -t FAILED,CANCELLED,TIMEOUT,NODE_FAIL,OUT_OF_MEMORY,BOOT_FAIL,DEADLINE,PREEMPTED -o %i)"
for aufgabe in $verloren; do
  # Slurm holds a requeued task back until the credential of its lost run has expired on the
  # nodes (the cluster's cred_expire, two minutes by default). It is not started earlier: a node
  # still holding the old credential as revoked refuses to launch the task, which then fails
  # without having run.
  scontrol requeue "$aufgabe"
  echo "requeued $aufgabe" >&2
done

offen="$(squeue -h -r -j "$feld" -t PENDING,RUNNING,CONFIGURING,COMPLETING,SUSPENDED,REQUEUED,RESIZING -o %i)"
if [ -z "$offen" ]; then
  # Every task has done its work: nothing to wait for.
  scontrol update JobId="$fuegen" Dependency=
else
  scontrol update JobId="$fuegen" Dependency="afterok:$(echo $offen | tr ' ' ':')"
fi
