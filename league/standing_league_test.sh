#!/usr/bin/env bash
# The standing league's commands end to end: a league made, bots added,
# replaced by a new version and retired, a batch league's games taken in
# once however often they are given, shown and written back out line for
# line, and the command lines and files it refuses.
#   standing_league_test.sh LEAGUE KELVANOR
set -uo pipefail
league=$(realpath "$1")
kelvanor=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# shellcheck source=league/check.sh
. "$(dirname "$0")/check.sh"
cd "$work" || exit 1

"$league" run --bot "first=$kelvanor" --bot "second=$kelvanor" --games 6 --ticks 40 --seed 3 \
  --jobs 2 --out batch >batch.txt 2>&1
check "a batch league plays the games to take in" test "$(wc -l <batch/games.jsonl)" -eq 6

"$league" new s --ticks 40 --seed 9 >new.txt 2>&1
check "league new makes the league" test $? -eq 0 -a -f s/league.db
"$league" new s >again.txt 2>&1
check "a second league new in the same folder is refused" test $? -eq 1
check "and says why" grep -q "holds a standing league already" again.txt
"$league" new t --bot "a=$kelvanor" >bot.txt 2>&1
check "league new takes no bots" test $? -eq 2
"$league" new t --ticks zero >bad.txt 2>&1
check "nor a bad game flag" test $? -eq 2
"$league" show nowhere >nowhere.txt 2>&1
check "league show of a folder without a league fails" test $? -eq 1
mkdir empty
"$league" add empty "a=$kelvanor" >empty.txt 2>&1
check "so does league add" test $? -eq 1
check "saying why" grep -q "^league: empty holds no standing league (league new makes one)$" empty.txt
check "and leaves no database there" test ! -e empty/league.db

"$league" add s "first=$kelvanor" >add.txt 2>&1
check "league add adds a bot" grep -q "^league: first added (version 1)$" add.txt
"$league" add s "second=$kelvanor --nothing" >/dev/null 2>&1
"$league" add s "first=$kelvanor --again" >add2.txt 2>&1
check "a second add of a name is its next version" grep -q "^league: first added (version 3)$" add2.txt
"$league" add s "noequals" >/dev/null 2>&1
check "an add without NAME=CMD is refused" test $? -eq 2
"$league" retire s second >retire.txt 2>&1
check "league retire retires a bot" test $? -eq 0
"$league" retire s second >retire2.txt 2>&1
check "a bot retired already is not retired again" test $? -eq 1

"$league" import s batch/games.jsonl >import.txt 2>&1
check "league import takes the batch league's games in" \
  grep -q "^league: 6 games imported, 0 there already$" import.txt
"$league" import s batch/games.jsonl >import2.txt 2>&1
check "and a second import of them takes none twice" \
  grep -q "^league: 0 games imported, 6 there already$" import2.txt

"$league" show s >show.txt 2>&1
check "league show says how many games" grep -q "^6 games, 2 bots$" show.txt
check "and marks the retired bot" grep -qE "^[12] +second .* 6 .* retired$" show.txt
check "but not the current one" grep -qE "^[12] +first .* 6 +[0-9]+ +0 +0 +0$" show.txt
"$league" show s --json >show.json 2>&1
check "league show --json gives the same table" \
  python3 -c 'import json,sys; t=json.load(open("show.json")); b={r["bot"]: r for r in t["bots"]}
sys.exit(not (t["games"] == 6 and b["first"]["games"] == 6 and b["first"]["versions"] == 2
              and b["second"]["retired"] and not b["first"]["retired"]
              and b["first"]["low"] <= b["first"]["elo"] <= b["first"]["high"]
              and b["first"]["wins"] + b["second"]["wins"] == 6))'

"$league" export s --out out.jsonl >export.txt 2>&1
check "league export writes every game" grep -q "^league: 6 games in out.jsonl$" export.txt
check "as the batch league's lines, byte for byte" cmp -s out.jsonl batch/games.jsonl
"$league" new back >/dev/null 2>&1 && "$league" import back out.jsonl >/dev/null 2>&1
"$league" export back --out back.jsonl >/dev/null 2>&1
check "which another league takes in and gives back alike" cmp -s back.jsonl batch/games.jsonl

{ head -n 2 batch/games.jsonl; echo '{"game": "not one"}'; tail -n 1 batch/games.jsonl; } >bad.jsonl
"$league" new c >/dev/null 2>&1
"$league" import c bad.jsonl >badimport.txt 2>&1
check "an import stops at a line that is not a game" test $? -eq 1
check "and names it" grep -q "bad.jsonl: line 3 is not a game" badimport.txt
"$league" export c --out c.jsonl >/dev/null 2>&1
check "keeping the games before it" test "$(wc -l <c.jsonl)" -eq 2
"$league" add s "third=$kelvanor" >/dev/null 2>&1
"$league" play s --games 4 --jobs 2 >play.txt 2>&1
check "league play plays its games" test $? -eq 0
check "into the league's database" grep -q "^league: 4 games played, 10 in the league$" play.txt
"$league" show s --json >played.json 2>&1
check "between the current bots only" \
  python3 -c 'import json,sys; b={r["bot"]: r for r in json.load(open("played.json"))["bots"]}
sys.exit(not (b["first"]["games"] == 10 and b["third"]["games"] == 4 and b["second"]["games"] == 6))'
check "each seed played with the seats swapped" \
  test "$(grep -o "seed [0-9]*" play.txt | sort | uniq -c | awk '$1 != 2' | wc -l)" -eq 0
"$league" play s --games 2 --jobs 2 >play2.txt 2>&1
check "and a second play goes on from there" grep -q "^league: 2 games played, 12 in the league$" play2.txt
"$league" play c --games 2 >fewbots.txt 2>&1
check "a league with too few current bots plays nothing" test $? -eq 1
check "and says so" grep -q "a game needs 2 current bots; c has 0" fewbots.txt
"$league" play s --games 0 >zero.txt 2>&1
check "league play refuses --games 0" test $? -eq 2
"$league" play s --games 40 --jobs 2 >killed.txt 2>&1 &
player=$!
for _ in $(seq 1 100); do grep -q "^game " killed.txt && break; sleep 0.1; done
kill -9 "$player"
wait "$player" 2>/dev/null
kept=$(grep -c "^game " killed.txt)
"$league" show s --json >after.json 2>&1
check "a league play killed with SIGKILL leaves a database that reads" test $? -eq 0
check "holding every game it reported, once" \
  python3 -c "import json,sys; sys.exit(json.load(open('after.json'))['games'] != 12 + $kept)"
for _ in $(seq 1 100); do
  "$league" play s --games 2 --jobs 2 >again.txt 2>&1 && break
  sleep 0.1  # the killed league's games end on their parent's death
done
check "and play goes on after it" grep -q "^league: 2 games played, $((14 + kept)) in the league$" again.txt

ln -s out.jsonl link.jsonl
"$league" export s --out link.jsonl >link.txt 2>&1
check "export writes through no symbolic link" test $? -eq 1
ln -s s/league.db linked.db && mkdir l && ln -s ../s/league.db l/league.db
"$league" show l >linked.txt 2>&1
check "nor does a league open its database through one" test $? -eq 1
"$league" import s /dev/null >null.txt 2>&1
check "an import of what is not a regular file is refused" test $? -eq 1

finish
