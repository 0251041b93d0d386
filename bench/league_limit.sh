#!/usr/bin/env bash
# How many games an hour one machine plays of 2-player lockstep games of
# kelvanor (the default rules), side by side in one run so that every variant
# sees the same load: `league run` with no --jobs (auto), `league run` at
# fixed --jobs, and a shell loop of arenas, each in a network namespace of its
# own, run by `xargs -P`, all at the same games. For each: games an hour,
# over the whole run and over the middle 80 % of its games (from the tenth
# to the ninetieth hundredth of their ends: its start and its last games,
# which end with nothing left to start beside them, left out), the
# machine's CPU busy (every core, whoever used it), the peak of the memory in
# use above what it was at the start, time-outs and the slowest reply. Then
# where a game's CPU goes, and the limit it sets.
#   bench/league_limit.sh BUILD_DIR [GAMES] [JOBS...]
# BUILD_DIR holds league, arena and kelvanor (a Release tree); GAMES (default
# 3000) for every variant; JOBS the fixed --jobs to try (default 400 800 1200).
# Needs root (network namespaces) and python3; writes under BUILD_DIR/limit.
# TICKS (default 300, the default rules) shortens the games for a try of the
# script itself; WARMUP (default 1000) games at the first of JOBS are played,
# and not measured, before the first variant; LOOP_JOBS (default the last of JOBS) is the shell loop's -P;
# FLAGS (default none) go to every league and every arena, e.g.
# FLAGS="--cgroups off".
set -euo pipefail
build=$(realpath "$1")
games=${2:-3000}
shift $(($# < 2 ? $# : 2))
fixed=("$@")
[ ${#fixed[@]} -gt 0 ] || fixed=(400 800 1200)
league=$build/league/league
arena=$build/arena
kelvanor=$build/kelvanor
work=$build/limit
cores=$(nproc)
seed=1986
ticks=${TICKS:-300}
read -r -a flags <<<"${FLAGS:-}"
rm -rf "$work"
mkdir -p "$work"

busy_ticks() { awk '/^cpu /{print $2+$3+$4+$7+$8+$9; exit}' /proc/stat; }
all_ticks() { awk '/^cpu /{print $2+$3+$4+$5+$6+$7+$8+$9; exit}' /proc/stat; }
used_kib() { awk '/^MemTotal:/{t=$2} /^MemAvailable:/{a=$2} END{print t-a}' /proc/meminfo; }

# Waits, for up to three minutes, until the machine is quiet: under 3 % of
# its CPU busy over two seconds. What a variant leaves the kernel to do (the
# namespaces and cgroups of its games taken down) goes on after it.
wait_quiet() {
  local tries busy0 all0
  for tries in $(seq 90); do
    busy0=$(busy_ticks)
    all0=$(all_ticks)
    sleep 2
    python3 -c "import sys; sys.exit(0 if (int(sys.argv[1]) - int(sys.argv[2])) < 0.03 * max(1, int(sys.argv[3]) - int(sys.argv[4])) else 1)" \
      "$(busy_ticks)" "$busy0" "$(all_ticks)" "$all0" && return 0
  done
  echo "the machine did not get quiet in three minutes" >&2
}

# Samples the memory in use every half second into $1 until $2 is gone.
watch_memory() {
  while kill -0 "$2" 2>/dev/null; do
    used_kib >>"$1"
    sleep 0.5
  done
}

# Runs "$@" as variant $name; prints its row. The games' summaries are
# under $results (a league's results directory, or a folder of arenas' runs).
measure() {
  local name=$1 results=$2
  shift 2
  sync
  wait_quiet
  local load start_used start_busy start_all start end end_busy end_all
  load=$(cut -d' ' -f1 /proc/loadavg)
  start_used=$(used_kib)
  start_busy=$(busy_ticks)
  start_all=$(all_ticks)
  start=$(date +%s.%N)
  "$@" >"$work/$name.out" 2>&1 &
  local pid=$!
  : >"$work/$name.mem"
  watch_memory "$work/$name.mem" "$pid" &
  local watcher=$!
  wait "$pid" || echo "$name: exit $?" >&2
  wait "$watcher" || true
  end=$(date +%s.%N)
  end_busy=$(busy_ticks)
  end_all=$(all_ticks)
  python3 - "$name" "$results" "$start" "$end" "$start_busy" "$end_busy" "$start_all" "$end_all" \
    "$start_used" "$work/$name.mem" "$cores" "$load" "$games" <<'EOF'
import glob, json, os, sys
(name, results, start, end, busy0, busy1, all0, all1, used0, mem, cores, load,
 games) = sys.argv[1:]
wall = float(end) - float(start)
busy = (float(busy1) - float(busy0)) / 100  # CPU-seconds, USER_HZ 100
share = (float(busy1) - float(busy0)) / max(1.0, float(all1) - float(all0))
peaks = [int(line) for line in open(mem) if line.strip()]
peak = (max(peaks) - int(used0)) / 1024 if peaks else 0
played = timeouts = 0
slowest = 0.0
arena_ms = 0.0
ends = []
for path in glob.glob(os.path.join(results, "**", "summary.json"), recursive=True):
    try:
        summary = json.load(open(path))
    except ValueError:
        continue
    played += 1
    ends.append(os.path.getmtime(path))
    arena_ms += summary.get("arena_cpu_ms", 0)
    for player in summary.get("players", []):
        timeouts += player.get("timeouts", 0)
        slowest = max(slowest, player.get("latency_ms", {}).get("max", 0))
# The games that ended between the tenth and the ninetieth hundredth of
# them, over that time: the rate once started and before the last games,
# which end one by one with nothing left to start beside them.
ends.sort()
middle = 0.0
if len(ends) >= 20:
    first, last = ends[len(ends) // 10], ends[len(ends) * 9 // 10]
    if last > first:
        middle = (len(ends) * 9 // 10 - len(ends) // 10) * 3600 / (last - first)
chosen = ""
league_json = os.path.join(results, "league.json")
if os.path.exists(league_json):
    at_once = json.load(open(league_json)).get("games_at_once", {})
    chosen = "most %s under way" % at_once.get("most_under_way", "?")
print("| %s | %d | %.0f | %.0f | %.0f | %.0f %% | %.2f | %.0f | %.0f | %d | %.0f | %s | %s |" % (
    name, played, wall, played * 3600 / wall, middle, 100 * share, busy / max(1, played),
    arena_ms / max(1, played), peak, timeouts, slowest, load, chosen), flush=True)
EOF
  rm -rf "$results"
}

echo "$cores cores; games of $ticks ticks, 2 kelvanor players, lockstep; flags: ${FLAGS:-none}; $(uptime)"
echo "| variant | games | seconds | games an hour | of them, the middle 80 % | CPU busy | CPU-s a game | arena CPU-ms a game | peak MiB | time-outs | slowest reply ms | load before | games at once |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
bots=(--bot "a=$kelvanor" --bot "b=$kelvanor" --ticks "$ticks" "${flags[@]}")
# A league that is not measured first: in three runs the first variant, on a
# machine that had been quiet, played at 20 to 25 % more CPU a game than the
# same variant later in the run.
warmup=${WARMUP:-1000}
if [ "$warmup" -gt 0 ]; then
  wait_quiet
  "$league" run "${bots[@]}" --games "$warmup" --seed "$seed" --jobs "${fixed[0]}" \
    --out "$work/warmup" >"$work/warmup.out" 2>&1 || echo "warm-up: exit $?" >&2
  rm -rf "$work/warmup"
fi
measure "league run (auto)" "$work/auto" \
  "$league" run "${bots[@]}" --games "$games" --seed "$seed" --out "$work/auto"
for jobs in "${fixed[@]}"; do
  measure "league run --jobs $jobs" "$work/jobs-$jobs" \
    "$league" run "${bots[@]}" --games "$games" --seed "$seed" --jobs "$jobs" --out "$work/jobs-$jobs"
done
# The shell loop: one arena a game, each in a network of its own, as many at
# once as LOOP_JOBS.
loop_jobs=${LOOP_JOBS:-${fixed[${#fixed[@]} - 1]}}
mkdir -p "$work/loop"
measure "xargs -P $loop_jobs of arenas" "$work/loop" \
  sh -c "seq 1 $games | xargs -P $loop_jobs -I{} unshare -n sh -c \
    'ip link set lo up && exec \"\$0\" --clock lockstep --ticks $ticks ${FLAGS:-} --seed {} --bot \"\$1\" --bot \"\$1\" \
    --out \"\$2/{}\" >/dev/null 2>&1' '$arena' '$kelvanor' '$work/loop'"
measure "league run (auto), again" "$work/auto2" \
  "$league" run "${bots[@]}" --games "$games" --seed "$seed" --out "$work/auto2"

# Where a game's CPU goes: a league of one game a core, with the machine's
# other load measured over as long beforehand and taken off.
echo
echo "where a game's CPU goes (league run --jobs $cores, $((cores * 4)) games):"
wait_quiet
base_busy=$(busy_ticks)
base_start=$(date +%s.%N)
sleep 10
base_rate=$(python3 -c "import sys; print((int(sys.argv[1]) - int(sys.argv[2])) / 100 / (float(sys.argv[4]) - float(sys.argv[3])))" \
  "$(busy_ticks)" "$base_busy" "$base_start" "$(date +%s.%N)")
start_busy=$(busy_ticks)
start=$(date +%s.%N)
"$league" run "${bots[@]}" --games $((cores * 4)) --seed "$seed" --jobs "$cores" \
  --out "$work/cost" >"$work/cost.out" 2>&1
sleep 3  # the namespaces' ends, which the kernel finishes after the games
end_busy=$(busy_ticks)
end=$(date +%s.%N)
# A network namespace made and dropped, against a plain fork and exec: the
# machine's busy time over 200 of each and the 3 s after, less its load.
busy_of() {  # CMD... -> CPU-ms of one run
  local busy0 start
  busy0=$(busy_ticks)
  start=$(date +%s.%N)
  for _ in $(seq 200); do "$@"; done
  sleep 3
  python3 -c "import sys; b, b0, t0, t1, rate = map(float, sys.argv[1:]); print(round((10 * (b - b0) - 1000 * rate * (t1 - t0)) / 200, 2))" \
    "$(busy_ticks)" "$busy0" "$start" "$(date +%s.%N)" "$base_rate"
}
ns_ms=$(busy_of unshare -n /bin/true)
exec_ms=$(busy_of /bin/true)
python3 - "$work/cost" "$start" "$end" "$start_busy" "$end_busy" "$base_rate" "$ns_ms" \
  "$exec_ms" "$cores" <<'EOF2'
import glob, json, os, sys
results, start, end, busy0, busy1, base_rate, ns, ex, cores = sys.argv[1:]
wall = float(end) - float(start)
total = (int(busy1) - int(busy0)) / 100 - float(base_rate) * wall
at_once = json.load(open(os.path.join(results, "league.json")))["games_at_once"]
summaries = glob.glob(os.path.join(results, "games", "*", "*", "summary.json"))
games = len(summaries)
arena = sum(json.load(open(p)).get("arena_cpu_ms", 0) for p in summaries) / 1000
league_own = at_once["league_cpu_s"]
processes = at_once["games_cpu_s"]
rows = [("the arena (its own process, replay and summary included)", arena),
        ("the bots, their shells and their starts", processes - arena),
        ("the league itself", league_own),
        ("the kernel outside the processes (namespaces made and dropped, "
         "network, the other load's share)", total - processes - league_own)]
print("| part | CPU-ms a game | share |")
print("|---|---:|---:|")
for name, seconds in rows:
    print("| %s | %.0f | %.0f %% |" % (name, 1000 * seconds / games, 100 * seconds / total))
print("| all (the machine's busy time, less its load before) | %.0f | 100 %% |" % (1000 * total / games))
print("a network namespace made and dropped (unshare -n /bin/true): %s ms of CPU; a fork and exec "
      "of /bin/true: %s ms" % (ns, ex))
print("the limit this sets: %d cores / %.3f CPU-s a game = %.0f games an hour"
      % (int(cores), total / games, int(cores) * 3600 / (total / games)))
EOF2
