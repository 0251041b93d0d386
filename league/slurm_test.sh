#!/usr/bin/env bash
# A league played through scripts/league-slurm on a one-node Slurm cluster
# that this test starts and stops, and through the GNU parallel recipe of
# README.md, against the same league played in one directory: the same
# games, line for line, and the same report. A shard that fails leaves the
# merge job unrun. The cluster is the test's own: its own configuration,
# ports, state and spool folders, in a network of its own (where the games'
# port 1986 is its own too) and a process tree of its own, which it leaves
# empty.
#   slurm_test.sh LEAGUE KELVANOR IDLE GREEDY LEAGUE-SLURM
# Exit status 77 (skipped) when Slurm or GNU parallel is not installed.
set -uo pipefail

if [ -z "${KELVANOR_SLURM_NAMESPACES:-}" ]; then
  # This script becomes the first process of a process namespace: every
  # process it starts is seen in its /proc, and the kernel ends them all
  # when it ends, by a signal too. 127.0.0.2 beside 127.0.0.1: Slurm looks
  # its addresses up with AI_ADDRCONFIG, which finds none in a network that
  # has only 127.0.0.1.
  # shellcheck disable=SC2016  # expanded by the inner shell
  exec unshare --net --pid --fork --mount-proc --kill-child env KELVANOR_SLURM_NAMESPACES=1 \
    bash -c 'ip link set lo up && ip addr add 127.0.0.2/8 dev lo && exec bash "$0" "$@"' \
    "$0" "$@"
fi

for program in slurmctld slurmd sbatch scontrol scancel sinfo parallel; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "no $program: install Debian's slurm-wlm and parallel (scripts/test installs them)"
    exit 77
  fi
done
league=$(realpath "$1")
kelvanor=$(realpath "$2")
idle=$(realpath "$3")
greedy=$(realpath "$4")
league_slurm=$(realpath "$5")

work=$(mktemp -d "${TMPDIR:-/tmp}/league-slurm.XXXXXX")
slurm() { env SLURM_CONF="$work/etc/slurm.conf" "$@"; }

# The processes of the namespace but this script, by id, into `left`; not
# those that ended and wait to be reaped.
leftovers() {
  left=()
  local entry line rest
  for entry in /proc/[0-9]*; do
    [ "${entry#/proc/}" = "$$" ] && continue
    { read -r line <"$entry/stat"; } 2>/dev/null || continue
    rest=${line##*) }
    [ "${rest%% *}" = Z ] || left+=("${entry#/proc/}")
  done
}

daemons=()
stop_cluster() {
  [ ${#daemons[@]} -eq 0 ] && return 0
  local pid waited
  # The jobs first, while slurmd still ends their steps: 15 s at most.
  slurm scancel --quiet --user="$(id -un)" >/dev/null 2>&1
  for ((waited = 0; waited < 150; waited++)); do
    [ -z "$(slurm squeue -h -o %i 2>/dev/null)" ] && break
    sleep 0.1
  done
  kill -TERM "${daemons[@]}" 2>/dev/null
  for pid in "${daemons[@]}"; do
    for ((waited = 0; waited < 100; waited++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  daemons=()
  # What the daemons left: job steps, tasks and their games.
  for ((waited = 0; waited < 50; waited++)); do
    leftovers
    [ ${#left[@]} -eq 0 ] && return 0
    kill -TERM "${left[@]}" 2>/dev/null
    sleep 0.1
  done
  leftovers
  [ ${#left[@]} -eq 0 ] || kill -KILL "${left[@]}" 2>/dev/null
  sleep 0.2
}
cleanup() {
  stop_cluster
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=league/check.sh
. "$(dirname "$0")/check.sh"
fail_with_logs() {  # WHAT
  echo "FAILED: $1"
  tail -n 20 "$work"/log/* "$work"/*/slurm/*.out 2>/dev/null
  exit 1
}

# --- the cluster: one node, this machine by its short name, at 127.0.0.1
host=$(hostname -s)
mkdir -p "$work/etc" "$work/state" "$work/spool" "$work/log"
cat >"$work/etc/slurm.conf" <<EOF
ClusterName=kelvanor-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=26817
SlurmdPort=26818
AuthType=auth/none
CredType=cred/none
SlurmUser=root
SlurmdUser=root
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmdParameters=config_overrides
MinJobAge=600
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
NodeName=$host NodeAddr=127.0.0.1 CPUs=6 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
# Through env, which becomes the daemon: $! is the daemon's id.
env SLURM_CONF="$work/etc/slurm.conf" slurmctld -D -f "$work/etc/slurm.conf" \
  >"$work/log/slurmctld.out" 2>&1 &
daemons+=($!)
env SLURM_CONF="$work/etc/slurm.conf" slurmd -D -f "$work/etc/slurm.conf" \
  >"$work/log/slurmd.out" 2>&1 &
daemons+=($!)
up=0
for ((i = 0; i < 600; i++)); do  # 60 s at most
  if slurm sinfo -h -o %T 2>/dev/null | grep -qx idle; then
    up=1
    break
  fi
  kill -0 "${daemons[@]}" 2>/dev/null || break
  sleep 0.1
done
[ "$up" -eq 1 ] || fail_with_logs "the one-node cluster did not come up"

# job_state ID: the state of a job (of every task, for an array), one a line.
job_state() { slurm scontrol -o show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p'; }
# wait_for_end ID: true once no task of the job is pending or running, within 120 s.
wait_for_end() {
  local i states
  for ((i = 0; i < 1200; i++)); do
    states=$(job_state "$1")
    if [ -n "$states" ] && ! grep -qE 'PENDING|RUNNING|CONFIGURING|COMPLETING' <<<"$states"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# games.jsonl's lines, sorted, without where the replays went and the reply
# times, which are timings.
games_of() { cat "$@" | sed -e 's/"replay":"[^"]*"//' -e 's/"reply_ms":{[^}]*}//g' | sort; }

bots=(--bot "kelvanor=$kelvanor" --bot "idle=$idle" --bot "greedy=$greedy")
small=(--games 6 --ticks 40 --seed 11)

# --- the league in one directory
started=${EPOCHREALTIME/./}
"$league" run "${bots[@]}" "${small[@]}" --jobs 3 --out "$work/local" >"$work/local.txt" 2>&1
status=$?
check "the league played in one directory ends with status 0" test "$status" -eq 0
[ "$status" -eq 0 ] || tail -n 20 "$work/local.txt"
check "and played its 6 games" test "$(wc -l <"$work/local/games.jsonl")" -eq 6
local_micros=$((${EPOCHREALTIME/./} - started))
"$league" report "$work/local" >"$work/local-report.txt"

# --- the same league as a job array of three shards and a merge job
started=${EPOCHREALTIME/./}
slurm "$league_slurm" --league "$league" --shards 3 --cpus-per-task 2 --out "$work/cluster" \
  "${bots[@]}" "${small[@]}" >"$work/submit.txt" 2>&1
check "league-slurm submits the league" test $? -eq 0
read -r array merge < <(sed -n 's/^jobs: //p' "$work/submit.txt")
[ -n "${merge:-}" ] || fail_with_logs "no job ids from league-slurm: $(cat "$work/submit.txt")"
wait_for_end "$merge" || fail_with_logs "the merge job did not end within 120 s"
slurm_micros=$((${EPOCHREALTIME/./} - started))
echo "league on slurm: 6 games in 3 shards of 2 cores, plan to merged report" \
  "$((slurm_micros / 1000)) ms; in one directory, 3 at a time, $((local_micros / 1000)) ms"
check "every shard task completed" \
  test "$(job_state "$array" | sort -u)" = COMPLETED
check "three shard tasks ran" test "$(job_state "$array" | wc -l)" -eq 3
check "the merge job completed" test "$(job_state "$merge")" = COMPLETED
check "each task played its games two at a time, its cores" \
  test "$(grep -l " 2 at a time" "$work"/cluster/slurm/shard-*.out | wc -l)" -eq 3
check "each shard played its part of the games" \
  test "$(cat "$work"/cluster/shard-{0,1,2}/games.jsonl | wc -l)" -eq 6
check "the merged games are the league's, line for line" \
  test "$(games_of "$work/local/games.jsonl")" = "$(games_of "$work/cluster/games.jsonl")"
check "the merge job's report is the league's" same_ratings "$work/local-report.txt" \
  "$work/cluster/report.txt"
check "and its page is beside it" grep -q "<svg" "$work/cluster/report.html"
"$league" report "$work/cluster" >"$work/cluster-report.txt" 2>&1
check "and so is the report of the merged directory" same_ratings "$work/local-report.txt" \
  "$work/cluster-report.txt"

# --- a shard that fails: the merge job never runs
cat >"$work/failing-league" <<EOF
#!/bin/sh
# Shard 1 fails; everything else is the league's.
case " \$* " in *" --shard 1/2 "*) exit 3 ;; esac
exec "$league" "\$@"
EOF
chmod +x "$work/failing-league"
slurm "$league_slurm" --league "$work/failing-league" --shards 2 --cpus-per-task 1 \
  --out "$work/broken" "${bots[@]}" --games 6 --ticks 20 --seed 12 >"$work/broken.txt" 2>&1
check "a league with a failing shard is submitted" test $? -eq 0
read -r array merge < <(sed -n 's/^jobs: //p' "$work/broken.txt")
[ -n "${merge:-}" ] || fail_with_logs "no job ids from league-slurm: $(cat "$work/broken.txt")"
wait_for_end "$array" || fail_with_logs "the failing shards did not end within 120 s"
wait_for_end "$merge" || fail_with_logs "the merge job after a failed shard was left waiting"
check "the failed shard is known as failed" grep -qx FAILED <<<"$(job_state "$array")"
check "the merge job was cancelled, not run" test "$(job_state "$merge")" = CANCELLED
check "and wrote no report" test ! -e "$work/broken/report.txt"
check "the shard that succeeded kept its games" test -s "$work/broken/shard-0/games.jsonl"

# --- the GNU parallel recipe of README.md
"$league" plan "${bots[@]}" "${small[@]}" --shards 4 --out "$work/parallel" >/dev/null
parallel -j 2 "$league" run --plan "$work/parallel/plan" --shard {}/4 --jobs 2 \
  --out "$work/parallel/shard-{}" ::: 0 1 2 3 >"$work/parallel.txt" 2>&1
check "the shards run by GNU parallel end with status 0" test $? -eq 0
check "and played the league's games" \
  test "$(games_of "$work/local/games.jsonl")" = "$(games_of "$work"/parallel/shard-*/games.jsonl)"
"$league" report "$work"/parallel/shard-* >"$work/parallel-report.txt"
check "and give its report" same_ratings "$work/local-report.txt" "$work/parallel-report.txt"

# --- nothing left, not even a job still running when the cluster stops
sleeper=$(slurm sbatch --parsable --output=/dev/null --wrap 'exec sleep 300')
for ((i = 0; i < 1200; i++)); do
  [ "$(job_state "$sleeper")" = RUNNING ] && break
  sleep 0.1
done
running_sleep() {
  local pid comm
  leftovers
  for pid in "${left[@]}"; do
    { read -r comm <"/proc/$pid/comm"; } 2>/dev/null && [ "$comm" = sleep ] && return 0
  done
  return 1
}
for ((i = 0; i < 100; i++)); do running_sleep && break; sleep 0.1; done
check "a job runs on as the cluster is stopped" running_sleep
stop_cluster
leftovers
check "no process of the cluster, its jobs or their games is left" test ${#left[@]} -eq 0
[ ${#left[@]} -eq 0 ] || ps -o pid,stat,args -p "${left[@]}"

finish
