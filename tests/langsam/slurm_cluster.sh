#!/usr/bin/env bash
# A throw-away single-node Slurm cluster for one test: munged, slurmctld and slurmd run from
# FOLDER (which must exist; it holds the key, the sockets, the state and the logs), on free ports,
# then COMMAND runs with SLURM_CONF pointing at the cluster. The daemons are stopped by the process
# ids saved at their start whichever way this script ends. Exit status: COMMAND's; 77 when this
# machine cannot run the daemons at all (not root); 1 when the cluster did not come up (the logs
# follow on standard error).
#   slurm_cluster.sh FOLDER COMMAND [ARGUMENT...]
set -uo pipefail

ordner="${1:?folder}"
shift
[ "$#" -gt 0 ] || { echo "slurm_cluster.sh: no command" >&2; exit 2; }

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the Slurm daemons need root here (slurmd starts the jobs as their users)" >&2
  exit 77
fi
for werkzeug in mungekey munged slurmctld slurmd sinfo sbatch scontrol scancel squeue; do
  if ! command -v "$werkzeug" >/dev/null; then
    echo "slurm_cluster.sh: $werkzeug is missing (scripts/setup.sh installs munge, slurmctld, slurmd, slurm-client)" >&2
    exit 1
  fi
done

pids=()
sockelordner=""
kind=""
waechter=""
stoppen() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$kind" ]; then kill "$kind" 2>/dev/null; fi
  if [ -n "${SLURM_CONF:-}" ] && [ "${#pids[@]}" -eq 3 ]; then
    # The jobs first: slurmd leaves its step daemons running when it stops.
    scancel --full --quiet -u "$(id -un)" 2>/dev/null
    for _ in $(seq 50); do
      [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  if [ -n "$sockelordner" ]; then rm -rf "$sockelordner"; fi
  if [ -n "$waechter" ]; then kill "$waechter" 2>/dev/null; fi
  exit "$status"
}
trap 'stoppen' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

ordner="$(cd "$ordner" && pwd)" || exit 1
s="$ordner/slurm"
mkdir -p "$s/schluessel" "$s/zustand" "$s/spool" "$s/log"
# Every daemon's process id, as it starts, for the watcher.
: >"$s/daemonen.pids"
# munged refuses a key others can reach, and a socket in a folder that not all may search, up to
# the root: FOLDER may lie in a private one, so the socket gets a folder of its own in /tmp.
chmod 700 "$s/schluessel"
sockelordner="$(mktemp -d /tmp/zivi-munge.XXXXXX)"
chmod 755 "$sockelordner"

# Should this script be killed outright (no trap runs then), a watcher cancels the jobs and stops
# the daemons started so far.
export SLURM_CONF="$s/slurm.conf"
(
  trap - EXIT INT TERM HUP
  while kill -0 "$$" 2>/dev/null; do sleep 1; done
  timeout 10 scancel --full --quiet -u "$(id -un)" 2>/dev/null
  xargs -r kill -9 <"$s/daemonen.pids" 2>/dev/null
  rm -rf "$sockelordner"
) </dev/null >/dev/null 2>&1 &
waechter=$!

logs() {
  local datei
  for datei in "$s"/log/*; do
    echo "---- $datei" >&2
    tail -n 30 "$datei" >&2
  done
}

freier_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port_ctld="$(freier_port)"
port_d="$(freier_port)"
while [ "$port_d" = "$port_ctld" ]; do port_d="$(freier_port)"; done

mungekey --create --keyfile="$s/schluessel/munge.key" >/dev/null 2>&1 || {
  echo "slurm_cluster.sh: mungekey failed" >&2
  exit 1
}
sockel="$sockelordner/munge.socket"
munged -F --key-file="$s/schluessel/munge.key" --socket="$sockel" --pid-file="$s/munged.pid" \
  --log-file="$s/log/munged.log" --seed-file="$s/munged.seed" </dev/null >>"$s/log/munged.log" 2>&1 &
pids+=($!)
echo "$!" >>"$s/daemonen.pids"
for _ in $(seq 100); do [ -S "$sockel" ] && break; sleep 0.05; done
if [ ! -S "$sockel" ]; then
  echo "slurm_cluster.sh: munged did not start" >&2
  logs
  exit 1
fi

cat >"$SLURM_CONF" <<KONF
ClusterName=zivi
SlurmctldHost=localhost
SlurmctldPort=$port_ctld
SlurmdPort=$port_d
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sockel,cred_expire=10
StateSaveLocation=$s/zustand
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd.pid
SlurmctldLogFile=$s/log/slurmctld.log
SlurmdLogFile=$s/log/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
MpiDefault=none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/filetxt
JobCompLoc=$s/log/jobcomp.txt
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerParameters=batch_sched_delay=0
KillWait=2
ReturnToService=2
# The node offers more CPUs than this machine has: the workers mostly wait on their tools.
SlurmdParameters=config_overrides
NodeName=localhost NodeAddr=127.0.0.1 CPUs=8 State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
KONF

slurmctld -D -f "$SLURM_CONF" </dev/null >>"$s/log/slurmctld.out" 2>&1 &
pids+=($!)
echo "$!" >>"$s/daemonen.pids"
slurmd -D -f "$SLURM_CONF" -N localhost </dev/null >>"$s/log/slurmd.out" 2>&1 &
pids+=($!)
echo "$!" >>"$s/daemonen.pids"

frist=$((SECONDS + 30))
until [ "$(sinfo -h -o %t 2>/dev/null)" = idle ]; do
  [ "$SECONDS" -lt "$frist" ] || break
  sleep 0.1
done
if [ "$(sinfo -h -o %t 2>/dev/null)" != idle ]; then
  echo "slurm_cluster.sh: the node did not become idle within 30 s ($(sinfo -h -o %t 2>&1))" >&2
  logs
  exit 1
fi

# In the background, so that a signal to this script ends the wait and stops the cluster.
"$@" &
kind=$!
wait "$kind"
