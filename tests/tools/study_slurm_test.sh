#!/usr/bin/env bash
# A study on a real Slurm: starts munged, slurmctld and slurmd as a
# one-node cluster of this machine (its own key, socket, ports and
# configuration in a temporary folder), submits a study of 2 conditions x
# 2 fitted models x 10 replications as an array job of 4 tasks and its
# collecting job, waits for them, and checks that the collected files are
# byte for byte those of the same study run in one process with --jobs 1.
# The daemons are stopped by their process ids at the end, however it ends.
#
#   tests/tools/study_slurm_test.sh BUILD/pelmoran-study
#
# Exit status 77 (skipped) when not root or Slurm is not installed
# (scripts/setup.sh installs it).
set -euo pipefail
study=$(realpath "$1")

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: a one-node Slurm is started as root"
  exit 77
fi
for program in munged slurmctld slurmd sbatch squeue sinfo scancel; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "skipped: $program is not installed (scripts/setup.sh installs Slurm and munge)"
    exit 77
  fi
done

tmp=$(mktemp -d /tmp/pelmoran-slurm.XXXXXX)
pids=()
stop() {
  status=$?
  if [ -n "${SLURM_CONF:-}" ]; then scancel --quiet --full --signal=KILL --user=root 2>/dev/null || true; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -ne 0 ]; then
    for log in "$tmp"/*.log "$tmp"/study/slurm/*.out; do
      [ -f "$log" ] && { echo "== $log"; tail -n 20 "$log"; }
    done
  fi
  rm -rf "$tmp"
  exit "$status"
}
trap stop EXIT

# munge: a key of its own and a socket in the folder, so that a munged the
# machine may run is left alone. (/run/munge is made for the clients'
# default, though the configuration names the socket.)
mkdir -p /run/munge "$tmp/munge" "$tmp/state" "$tmp/spool"
chmod 755 "$tmp" "$tmp/munge"
dd if=/dev/urandom of="$tmp/munge.key" bs=1024 count=1 status=none
chmod 600 "$tmp/munge.key"
munged --foreground --force --socket="$tmp/munge/munge.socket" --key-file="$tmp/munge.key" \
  --log-file="$tmp/munged.log" --pid-file="$tmp/munged.pid" --seed-file="$tmp/munged.seed" \
  >"$tmp/munged.out" 2>&1 &
pids+=($!)

# Ports of this run's own, so that two runs (or a cluster the machine
# belongs to) do not meet.
port=$((20000 + ($$ % 10000) * 2))
host=$(hostname -s)
node=$(slurmd -C | head -n 1)  # the node's real CPUs, sockets, cores and memory
cat >"$tmp/slurm.conf" <<EOF
ClusterName=pelmorantest
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$tmp/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
$node State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$tmp/slurm.conf"
for _ in $(seq 50); do [ -S "$tmp/munge/munge.socket" ] && break; sleep 0.1; done
slurmctld -D -c -f "$SLURM_CONF" >"$tmp/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$tmp/slurmd.out" 2>&1 &
pids+=($!)

idle=""
for _ in $(seq 120); do
  idle=$(sinfo -h -o %t 2>/dev/null || true)
  [ "$idle" = idle ] && break
  sleep 0.5
done
if [ "$idle" != idle ]; then
  echo "FAIL: the node did not come up (sinfo: '$idle')"
  exit 1
fi

cat >"$tmp/design.json" <<'EOF'
{"title": "A study on a one-node Slurm",
 "master_seed": 19, "replications": 10, "max_cycles": 40, "tolerance": 0.002,
 "factors": {"records": [150, 250], "subsets": [3], "items_per_subset": [3], "categories": [3],
             "primary_loadings": [[0.6, 0.7]], "specific_loadings": [[0.45, 0.55]]},
 "fit": [{"name": "bifactor", "structure": "bifactor"},
         {"name": "uni", "structure": "unidimensional"}]}
EOF
"$study" slurm "$tmp/design.json" -o "$tmp/study" --tasks 4 --time 30:00 --submit | tee "$tmp/submitted"
jobs=$(sed -n 's/.*submitted job \([0-9]*\) (the shards) and job \([0-9]*\) .*/\1,\2/p' "$tmp/submitted")
[ -n "$jobs" ] || { echo "FAIL: no job ids"; exit 1; }

# Meanwhile the same study in one process, one fit at a time.
"$study" run "$tmp/design.json" -o "$tmp/single" --shard 1/1 --jobs 1 --quiet
"$study" collect "$tmp/single" --quiet

for _ in $(seq 1800); do
  [ -z "$(squeue -h -j "$jobs" 2>/dev/null)" ] && break
  sleep 0.5
done
if [ -n "$(squeue -h -j "$jobs" 2>/dev/null)" ]; then
  echo "FAIL: the jobs did not end in 15 minutes"
  squeue
  exit 1
fi

for k in 1 2 3 4; do
  [ -s "$tmp/study/shard-$k-of-4.jsonl" ] || { echo "FAIL: shard $k of 4 wrote nothing"; exit 1; }
done
grep -q "40 of 40 fits recorded in 4 shard files" "$tmp/study/slurm/collect.out" ||
  { echo "FAIL: the collecting job did not gather every fit"; exit 1; }
for f in study.fits.csv study.parameters.csv study.html; do
  cmp "$tmp/single/$f" "$tmp/study/$f" || { echo "FAIL: $f differs"; exit 1; }
done
echo "PASS: 4 array tasks and the collecting job on Slurm gave the bytes of one process"
