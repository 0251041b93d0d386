#!/usr/bin/env bash
# What the bots' limits (cgroups) and sandbox (bwrap) cost, side by side in
# one run so that every variant sees the same load: the wall time from an
# arena's start to the end of a game of one tick between two kelvanors (the
# start of a game: its folder, its bots' cgroups and sandboxes, their start
# and joining, their end), and the games an hour of a league of default
# 2-player lockstep games of kelvanor at its --jobs. Variants, taken in
# turn: none (--cgroups off --sandbox off, the setrlimit floor only), cgroups,
# sandbox, and both (the defaults where the system has them).
#   bench/bot_guard_cost.sh BUILD_DIR [STARTS] [GAMES] [JOBS]
# BUILD_DIR holds arena, league and kelvanor (a Release tree); STARTS (default
# 40) arenas per variant, GAMES (default 300) league games per variant at
# JOBS (default auto, the league's own choice) at once. Needs root (network namespaces, cgroups) and
# bwrap; writes under BUILD_DIR/guard-cost.
set -euo pipefail
build=$(realpath "$1")
starts=${2:-40}
games=${3:-300}
jobs=${4:-auto}
arena=$build/arena
league=$build/league/league
kelvanor=$build/kelvanor
work=$build/guard-cost
rm -rf "$work"
mkdir -p "$work"
variants=(none cgroups sandbox both)
flags_of() {
  case "$1" in
    none) echo "--cgroups off --sandbox off" ;;
    cgroups) echo "--cgroups on --sandbox off" ;;
    sandbox) echo "--cgroups off --sandbox on" ;;
    both) echo "--cgroups on --sandbox on" ;;
  esac
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# --- the start of a game: arenas one after another, the variants in turn
for ((i = 0; i < starts; i++)); do
  for variant in "${variants[@]}"; do
    # shellcheck disable=SC2046
    started=$(now_ms)
    unshare -n sh -c 'ip link set lo up; exec "$@"' sh "$arena" --seed $((i + 1)) \
      --clock lockstep --ticks 1 --no-replay --out "$work/starts/$variant" \
      --bot "$kelvanor" --bot "$kelvanor" $(flags_of "$variant") >/dev/null 2>&1
    echo $(($(now_ms) - started)) >>"$work/start-$variant.ms"
  done
done
median() { sort -n "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "the start of a game (arena to the end of a 1-tick game of two kelvanors, $starts each,"
echo "in turn), median ms:"
base=$(median "$work/start-none.ms")
for variant in "${variants[@]}"; do
  m=$(median "$work/start-$variant.ms")
  awk -v v="$variant" -v m="$m" -v b="$base" 'BEGIN {printf "  %-8s %6.0f ms  (%+.0f ms, %+.0f %%)\n", v, m, m - b, 100 * (m - b) / b}'
done

# --- a league of default games at --jobs JOBS, the variants in turn
echo "a league of $games default 2-player lockstep games of kelvanor, --jobs $jobs:"
for variant in "${variants[@]}"; do
  started=$(now_ms)
  # shellcheck disable=SC2046
  "$league" run --bot "a=$kelvanor" --bot "b=$kelvanor" --games "$games" --seed 1986 \
    --jobs "$jobs" --no-replays --out "$work/league-$variant" $(flags_of "$variant") \
    >"$work/league-$variant.txt" 2>&1
  wall=$(($(now_ms) - started))
  played=$(wc -l <"$work/league-$variant/games.jsonl")
  timeouts=$(grep -o '"timeouts":[0-9]*' "$work/league-$variant/games.jsonl" |
    awk -F: '{t += $2} END {print t + 0}')
  awk -v v="$variant" -v p="$played" -v w="$wall" -v t="$timeouts" 'BEGIN {
    printf "  %-8s %5d games in %6.1f s: %6.0f an hour, %d time-outs\n", v, p, w / 1000, p * 3600000 / w, t}'
done
