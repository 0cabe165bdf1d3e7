#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for trying the cluster path and for CI.
#
#   scripts/slurm/local-cluster.sh start   # prints: export SLURM_CONF=...
#   scripts/slurm/local-cluster.sh stop    # ends exactly the daemons that start began
#
# Runs as root, from Debian's slurm-wlm and munge. Its own munged (own socket, own key), then
# slurmctld and slurmd with ProctrackType=proctrack/linuxproc and TaskPlugin=task/none, so no
# cgroups are needed; configuration, state, logs and pid files lie in one folder
# (ARBO_SLURM_DIR, default /tmp/arbo-slurm-cluster), which `stop` removes.
set -euo pipefail

dir="${ARBO_SLURM_DIR:-/tmp/arbo-slurm-cluster}"
conf="$dir/slurm.conf"

die() { echo "local-cluster: $*" >&2; exit 1; }

# Ends the daemon whose pid file is given, if that process still runs.
end_daemon() {
  local pidfile="$1" pid
  [[ -s "$pidfile" ]] || return 0
  pid="$(cat "$pidfile")"
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
  fi
  rm -f "$pidfile"
}

stop() {
  [[ -d "$dir" ]] || return 0
  end_daemon "$dir/slurmd.pid"
  end_daemon "$dir/slurmctld.pid"
  end_daemon "$dir/munged.pid"
  rm -rf "$dir"
}

start() {
  [[ "$(id -u)" == 0 ]] || die "start needs root (slurmd runs the jobs as their users)"
  for program in munged slurmctld slurmd sbatch; do
    command -v "$program" >/dev/null || die "$program is missing: apt-get install -y slurm-wlm munge"
  done
  if [[ -s "$dir/slurmctld.pid" ]] && kill -0 "$(cat "$dir/slurmctld.pid")" 2>/dev/null; then
    echo "export SLURM_CONF=$conf"
    return 0
  fi
  stop
  mkdir -p "$dir/ctld" "$dir/spool" "$dir/munge"
  chmod 700 "$dir/munge"
  dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
  chmod 400 "$dir/munge/munge.key"
  munged --force --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
    --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" --seed-file="$dir/munge/munge.seed"

  local host cpus port
  host="$(hostname -s)"
  cpus="$(nproc)"
  # Ports of our own, so that another Slurm on the machine is not disturbed.
  port=$((17000 + RANDOM % 2000))
  cat >"$conf" <<CONF
ClusterName=arbo-local
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
StateSaveLocation=$dir/ctld
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$conf"
  slurmctld -f "$conf"
  slurmd -f "$conf"
  for _ in $(seq 100); do
    if sinfo -h -o '%t' 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then
      echo "export SLURM_CONF=$conf"
      return 0
    fi
    sleep 0.2
  done
  echo "local-cluster: the node did not come up; logs in $dir" >&2
  tail -n 5 "$dir/slurmctld.log" "$dir/slurmd.log" >&2 || true
  stop
  exit 1
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
