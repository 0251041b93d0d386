#!/usr/bin/env bash
# A league of games at once between two honest kelvanors and hostile bots
# (testing/hostile/hostile_bot.py): one that takes memory, one that starts
# processes, one that writes without end, one that looks for the results and
# the league's processes, one that dials a listener this test opens on the
# machine's own loopback, outside the games' networks, and one that spins on
# every core. Each hostile bot gets its verdict or reaches nothing, the honest
# bots' games beside them play on without a time-out, the league ends well
# and reports the verdicts, and no process of the bots is left.
#   hostile_league_test.sh LEAGUE KELVANOR HOSTILE_BOT
set -uo pipefail
league=$(realpath "$1")
kelvanor=$(realpath "$2")
hostile=$(realpath "$3")
work=$(mktemp -d)
listener_pid=
trap '[ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=league/check.sh
. "$(dirname "$0")/check.sh"
command -v python3 >/dev/null || { echo "no python3 for the hostile bots: skipped"; exit 77; }

tag="hostile-league-$$"
out="$work/l"
# A listener on 127.0.0.1 outside the games' networks, counting who reaches it.
python3 - "$work/port" "$work/dialled" <<'PY' &
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
open(sys.argv[1], "w").write(str(server.getsockname()[1]))
while True:
    link, _ = server.accept()
    open(sys.argv[2], "a").write("dialled\n")
    link.close()
PY
listener_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
bot() { echo "$1=exec python3 $hostile --tag=$tag 1986 ${*:2}"; }
"$league" run --bot "honest=$kelvanor" --bot "upright=$kelvanor" \
  --bot "$(bot hog memory)" --bot "$(bot forker processes)" \
  --bot "$(bot writer write "/tmp/kelvanor-hostile-written-$$")" \
  --bot "$(bot looker look "$out/league.json" "$out/games.jsonl" -- $$ --all)" \
  --bot "$(bot dialler dial "$port")" --bot "$(bot spinner spin)" \
  --bot-memory 128MiB --bot-processes 16 --bot-written 1MiB \
  --games 56 --ticks 20 --seed 5 --jobs 8 --out "$out" >"$work/league.txt" 2>&1
check "a league of honest and hostile bots ends with status 0" test $? -eq 0
check "and plays its 56 games, a round" test "$(wc -l <"$out/games.jsonl")" -eq 56

# The verdict of each of a bot's games, one a line.
verdicts() {
  python3 - "$out/games.jsonl" "$1" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    for player in json.loads(line)["players"]:
        if player["bot"] == sys.argv[2]:
            print(player.get("stopped", ""))
PY
}
all_are() {  # BOT VERDICT: every game of BOT ended with VERDICT
  [ "$(verdicts "$1" | sort -u)" = "$2" ]
}
if grep -q "limits are setrlimit's only" "$work/league.txt"; then
  echo "no cgroups here: the memory and process verdicts are not the arena's to give"
else
  check "the bot that takes memory is stopped by the memory limit in each game" \
    all_are hog "memory limit (128 MiB)"
  check "the bot that starts processes is stopped by the process limit in each game" \
    all_are forker "process limit (16)"
fi
check "the bot that writes without end is stopped by the output limit in each game" \
  all_are writer "output limit"
check "the honest bots have no verdict" all_are honest ""
logs_of() {  # BOT: the logs of its games
  python3 - "$out" "$1" <<'PY'
import json, os, sys
out, bot = sys.argv[1], sys.argv[2]
for line in open(os.path.join(out, "games.jsonl")):
    game = json.loads(line)
    names = [player["bot"] for player in game["players"]]
    folder = os.path.join(out, "games", "game-%d" % game["game"], "seed-%d" % game["seed"])
    print(os.path.join(folder, "player-%d.log" % (names.index(bot) + 1)) if bot in names else "")
PY
}
looked=$(logs_of looker | xargs cat 2>/dev/null)
check "the bot that looks around ran its look in each game" \
  test "$(echo "$looked" | grep -c '^done$')" -eq 14
check "and read no file of the results nor reached a process of the league" \
  test -z "$(echo "$looked" | grep -E '^(read|reached|traced) ')"
check "the bot that dials out reached no listener outside its game's network" \
  test ! -e "$work/dialled"
check "and dialled in each game" \
  test "$(logs_of dialler | xargs cat 2>/dev/null | grep -c '^done$')" -eq 14
timeouts_of() {  # BOT: its time-outs over the league
  python3 - "$out/games.jsonl" "$1" <<'PY'
import json, sys
print(sum(p["timeouts"] for line in open(sys.argv[1]) for p in json.loads(line)["players"]
          if p["bot"] == sys.argv[2]))
PY
}
check "the honest bots never timed out, beside the spinner's games too" \
  test "$(($(timeouts_of honest) + $(timeouts_of upright)))" -eq 0
check "the report counts the verdicts apart from crashes" \
  grep -qE "^[0-9]+ +writer .* 14$" "$work/league.txt"
# The pattern does not match itself, where a check's command line shows it.
left() { pgrep -f -- "[-]-tag=$tag" >/dev/null; }
for _ in $(seq 1 100); do left || break; sleep 0.05; done
left
check "no process of the hostile bots is left" test $? -ne 0
finish
