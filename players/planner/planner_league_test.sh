#!/usr/bin/env bash
# A short league of the planner against each other sample player and kelvanor:
# lockstep games of 100 ticks from fixed seeds, so the same games every run.
# The planner must win at least 3 of its 4 games against each. Its flags
# first: the usage, and a refusal.
#   planner_league_test.sh LEAGUE PLANNER KELVANOR IDLE GREEDY [PYTHON PYBOT]
set -uo pipefail
league=$(realpath "$1")
planner=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Under root the sandbox runs the bots as a user of their own.
chmod 755 "$work"
# shellcheck source=testing/check.sh
. "$(dirname "$0")/../../testing/check.sh"
help=$("$planner" --help)
check "planner --help lists its flags and exits 0" \
  test $? -eq 0 -a -n "$(grep -e '--horizon N ' <<<"$help")"
refused=$("$planner" --horizon 0 2>&1)
check "a flag out of range is refused with status 2" test $? -eq 2
check "the refusal names the flag and points to --help" test "$refused" = \
  "planner: --horizon takes a whole number from 1 to 300, not '0'; see planner --help"
opponents=("kelvanor=$(realpath "$3")" "idle=$(realpath "$4")" "greedy=$(realpath "$5")")
if [ $# -ge 7 ]; then
  opponents+=("pybot=$6 $(realpath "$7")")
fi
for opponent in "${opponents[@]}"; do
  name=${opponent%%=*}
  "$league" run --bot "planner=$planner" --bot "$opponent" --games 4 --ticks 100 --seed 35 \
    --jobs 4 --no-replays --out "$work/$name" >"$work/$name.txt" 2>&1
  check "the league against $name ends with status 0" test $? -eq 0
  games=$(wc -l <"$work/$name/games.jsonl")
  won=$(grep -c '"bot":"planner","crashed":false,"left":"[^"]*","process":"[^"]*","rank":1,' \
    "$work/$name/games.jsonl")
  echo "planner against $name: $won of $games games won"
  check "the planner wins at least 3 of 4 against $name" test "$won" -ge 3 -a "$games" -eq 4
done
finish "planner league"
