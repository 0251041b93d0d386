#!/usr/bin/env bash
# The league end to end: games played side by side, the same games again,
# shards merged, a plan's shards, resuming, refusals, bots that exit, hang or
# flood their output, results that cannot be written, and an interruption
# that leaves nothing behind.
#   league_test.sh LEAGUE KELVANOR
set -uo pipefail
league=$(realpath "$1")
kelvanor=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Some bots enter it: under root, the sandbox runs them as a user of their
# own, which a folder of root's alone would keep out.
chmod 755 "$work"
# shellcheck source=league/check.sh
. "$(dirname "$0")/check.sh"
# games.jsonl's lines in the order of the games, without where the replays went
# and the players' reply times, which are timings.
games_of() {
  cat "$@" | sed -e 's/"replay":"[^"]*"//' -e 's/"reply_ms":{[^}]*}//g' | sort -t: -k2 -n
}
# Whether a process of the league is left in `$1`: its games' processes and
# the bots' shells name the folder, and the players run in it.
left_in() {
  pgrep -f "$1" >/dev/null && return 0
  local pid
  for pid in $(pgrep -x kelvanor); do
    [ "$(readlink "/proc/$pid/cwd")" = "$1" ] && return 0
  done
  return 1
}
bots=(--bot "first=$kelvanor" --bot "second=$kelvanor")
small=(--games 4 --ticks 40 --seed 3)

"$league" run "${bots[@]}" "${small[@]}" --jobs 2 --out "$work/a" >"$work/a.txt" 2>&1
check "a league of 4 games ends with status 0" test $? -eq 0
check "4 games in games.jsonl" test "$(wc -l <"$work/a/games.jsonl")" -eq 4
check "the report rates them" grep -q "^4 games rated" "$work/a.txt"
check "the report names both bots" grep -qE "^[12] +second" "$work/a.txt"
check "the run writes its report page and says where" \
  grep -qx "report: $work/a/report.html (open it in a browser)" "$work/a.txt"
check "the page links every game to its replay page" \
  test "$(grep -o 'class="replay" href="games/game-[0-9]*/seed-[0-9]*/replay-[0-9]*.html"' \
    "$work/a/report.html" | wc -l)" -eq 4

"$league" run "${bots[@]}" "${small[@]}" --jobs 1 --no-replays --out "$work/b" >"$work/b.txt" 2>&1
check "one at a time and without replays, the same games" \
  test "$(games_of "$work/a/games.jsonl")" = "$(games_of "$work/b/games.jsonl")"
check "no replay kept" test -z "$(find "$work/b" -name 'replay-*')"
check "the games' lengths are known all the same" grep -q '"ticks":40' "$work/b/games.jsonl"
check "and the page links to no replay" test "$(grep -c 'class="replay"' "$work/b/report.html")" -eq 0

# With no --jobs the league chooses its games at once as it goes; the games,
# time-outs and crashes included, are those of one game at a time.
"$league" run "${bots[@]}" "${small[@]}" --no-replays --out "$work/auto" >"$work/auto.txt" 2>&1
check "a league left to choose its games at once ends with status 0" test $? -eq 0
check "and plays the games of one at a time" \
  test "$(games_of "$work/b/games.jsonl")" = "$(games_of "$work/auto/games.jsonl")"
check "it says it chooses them when it starts" grep -q " at a time to start, .*(--jobs auto)" \
  "$work/auto.txt"
check "and after every game, with why" \
  test "$(grep -cE '^game .* [0-9]+ at once \(auto, [0-9]+: [a-z]+' "$work/auto.txt")" -eq 4
check "its reply times are in games.jsonl" \
  test "$(grep -o '"reply_ms":{"max":[0-9.]*,"median":[0-9.]*}' "$work/auto/games.jsonl" |
    wc -l)" -eq 8
check "and in the report" grep -q "^reply times in ms" "$work/auto.txt"
check "league.json says what it chose and why" python3 -c '
import json, sys
chosen = json.load(open(sys.argv[1]))["games_at_once"]
assert chosen["mode"] == "auto" and chosen["most_under_way"] >= 1 and chosen["why"], chosen' \
  "$work/auto/league.json"
check "one fixed by --jobs says so" python3 -c '
import json, sys
chosen = json.load(open(sys.argv[1]))["games_at_once"]
assert chosen["mode"] == "fixed" and chosen["jobs"] == 1, chosen' "$work/b/league.json"
"$league" run --resume "$work/auto" >"$work/auto-again.txt" 2>&1
check "and the directory is resumed as the same league" grep -q "0 to play here" "$work/auto-again.txt"

for shard in 0/2 1/2; do
  "$league" run "${bots[@]}" "${small[@]}" --shard "$shard" --out "$work/shard-${shard%/*}" \
    >"$work/shard.txt" 2>&1
done
"$league" report "$work/shard-0" "$work/shard-1" >"$work/merged.txt" 2>&1
check "two shards merge into the league" grep -q "^4 games rated" "$work/merged.txt"
check "their page goes to the first shard and links into both" \
  test "$(grep -o 'href="\.\./shard-1/games/' "$work/shard-0/report.html" | wc -l)" -eq 2 -a \
  "$(grep -o 'href="games/' "$work/shard-0/report.html" | wc -l)" -eq 2
"$league" report "$work/a" --html "$work/elsewhere.html" >"$work/elsewhere.txt" 2>&1
check "report --html writes the page there, linking back into the results" \
  grep -q 'href="a/games/game-0/' "$work/elsewhere.html"
check "the shards played the same games" \
  test "$(games_of "$work/a/games.jsonl")" = "$(games_of "$work"/shard-*/games.jsonl)"

# A plan of the same league in three shards, each played on its own.
"$league" plan "${bots[@]}" "${small[@]}" --shards 3 --out "$work/plan" >"$work/plan.txt" 2>&1
check "a plan is written" test $? -eq 0
check "with one list of games a shard" test "$(cat "$work"/plan/plan/shard-*.jsonl | wc -l)" -eq 4
for shard in 0 1 2; do
  "$league" run --plan "$work/plan/plan" --shard "$shard/3" --jobs 2 \
    --out "$work/plan/shard-$shard" >"$work/plan-shard.txt" 2>&1
  check "shard $shard of the plan is played" test $? -eq 0
done
check "the plan's shards played the league's games" \
  test "$(games_of "$work/a/games.jsonl")" = "$(games_of "$work"/plan/shard-*/games.jsonl)"
"$league" report "$work/a" >"$work/a-report.txt" 2>&1
"$league" report "$work"/plan/shard-* >"$work/plan-report.txt" 2>&1
check "and their report is the league's" same_ratings "$work/a-report.txt" "$work/plan-report.txt"
"$league" run --plan "$work/plan/plan" --shard 3/3 --out "$work/plan/shard-3" \
  >"$work/plan-range.txt" 2>&1
check "a shard beyond the plan's ends with status 2" test $? -eq 2
check "and says which there are" grep -q "has 3 shards: give --shard I/3 with I from 0 to 2" \
  "$work/plan-range.txt"
check "and plays nothing" test ! -e "$work/plan/shard-3"
"$league" run --plan "$work/plan/plan" --shard 0/2 --out "$work/plan/shard-x" \
  >"$work/plan-count.txt" 2>&1
check "a shard of another cut ends with status 2" test $? -eq 2

# One league, one set of intervals: the terminal's, league.json's and the
# page's, from the same resamples.
check "the terminal, league.json and the page give the same intervals" python3 -c '
import json, re, sys
text, held, page = open(sys.argv[1]).read(), json.load(open(sys.argv[2])), open(sys.argv[3]).read()
assert held["ratings"]["games"] == 4 and held["ratings"]["seed"] == 3, held["ratings"]
for bot in held["ratings"]["bots"]:
    row = re.search(r"^\d+ +%s +-?\d+ +\[ *(-?\d+), +(-?\d+)\]" % bot["name"], text, re.M)
    assert row and [int(v) for v in row.groups()] == [round(bot["low"]), round(bot["high"])], (row, bot)
    mark = "data-bot=\"%s\" data-elo=\"%.1f\" data-low=\"%.1f\" data-high=\"%.1f\"" % (
        bot["name"], bot["elo"], bot["low"], bot["high"])
    assert mark in page, mark' "$work/a.txt" "$work/a/league.json" "$work/a/report.html"

# An A/B test stops at the first pair whose LLR is past a bound: every
# line before the last is within the bounds, no game of a later pair is
# kept, and the page shows the same pairs.
"$league" ab "${bots[@]}" --elo0 0 --elo1 50 --games 60 --ticks 20 --seed 3 --jobs 4 \
  --out "$work/ab" >"$work/ab.txt" 2>&1
check "an A/B test ends with status 0" test $? -eq 0
check "it stops at its first crossing, and its page shows its path" python3 -c '
import json, re, sys
text, page = open(sys.argv[1]).read(), open(sys.argv[2]).read()
kept = open(sys.argv[3]).read().splitlines()
lines = re.findall(r"^pairs (\d+): LLR (\S+) \(bounds (\S+), (\S+)\)$", text, re.M)
assert lines, text
low, high = float(lines[0][2]), float(lines[0][3])
assert all(low < float(l[1]) < high for l in lines[:-1]), lines
assert [int(l[0]) for l in lines] == list(range(1, len(lines) + 1)), lines
decided = re.search(r"^decision: H[01] accepted", text, re.M)
last = float(lines[-1][1])
assert bool(decided) == (last <= low or last >= high), (decided, lines[-1])
if decided:
    assert len(kept) == 2 * len(lines), (len(kept), len(lines))
assert re.search(r"<p id=\"sprt\" data-decision=\"(H0|H1|none)\" data-pairs=\"%d\"" % len(lines), page)
assert "<polyline class=\"llr\" data-points=\"%d\"" % len(lines) in page' \
  "$work/ab.txt" "$work/ab/report.html" "$work/ab/games.jsonl"
ab_left=0
left_in "$work/ab" && ab_left=1
check "and leaves no process" test "$ab_left" -eq 0

"$league" run --foo 1 >"$work/foo.txt" 2>&1
check "a wrong flag ends with status 2" test $? -eq 2
check "and says so in one line" test "$(cat "$work/foo.txt")" = "league: unknown flag --foo; see league --help"
"$league" report "$work/a" --foo >"$work/foo.txt" 2>&1
check "as report does" test "$(cat "$work/foo.txt")" = "league: unknown flag --foo; see league --help"

"$league" run --resume "$work/a" >"$work/resume.txt" 2>&1
check "resuming a finished league plays nothing" grep -q " 0 to play here" "$work/resume.txt"
check "and keeps its games" test "$(wc -l <"$work/a/games.jsonl")" -eq 4

"$league" run "${bots[@]}" --games 4 --ticks 40 --seed 4 --out "$work/a" >"$work/other.txt" 2>&1
check "another league is refused in a directory" test $? -eq 1
check "and says so" grep -q "holds another league" "$work/other.txt"
"$league" run --bot a=x --bot b=y --shard 2/2 --out "$work/range" >"$work/range.txt" 2>&1
check "a shard out of range ends with status 2" test $? -eq 2
check "and says so" grep -q "out of range" "$work/range.txt"

"$league" run --bot "missing=$work/no-such-bot" --bot "first=$kelvanor" --games 2 --ticks 20 \
  --seed 5 --out "$work/missing" >"$work/missing.txt" 2>&1
check "a bot that does not exist loses every game, as a crash" \
  test "$(grep -c '"bot":"missing","crashed":true' "$work/missing/games.jsonl")" -eq 2
check "and each game names it, with its exit and the last line of its log" \
  test "$(grep -cx "league: game [01]: missing ended before it joined: exit 127; the last line of its log: .*$work/no-such-bot: not found" \
    "$work/missing.txt")" -eq 2

"$league" report "$work/missing" --lost-by missing >"$work/lost-by.txt" 2>&1
check "report --lost-by lists the games a bot lost or crashed in" \
  test "$(head -1 "$work/lost-by.txt")" = "missing lost or crashed in 2 of the 2 games it played"
check "each with why and its replay" \
  test "$(grep -c '^game [01] (seed [0-9]*): .*missing .*; crashed (disconnected; did not join); replay .*missing/games/game-[01]/seed-[0-9]*/replay-[0-9]*.html$' \
    "$work/lost-by.txt")" -eq 2
(cd "$work" && "$league" report missing --lost-by missing >"$work/lost-by-here.txt" 2>&1)
check "whose pages are named from where it runs" \
  grep -q "; replay missing/games/game-0/" "$work/lost-by-here.txt"
"$league" report "$work/missing" --lost-by nobody >"$work/lost-by-nobody.txt" 2>&1
check "a bot the league has not is refused with status 2" test $? -eq 2

# Bots given by paths relative to the folder the league started in: a resume
# from another folder plays them there.
mkdir -p "$work/home/bots"
cp "$kelvanor" "$work/home/bots/kelvanor"
(cd "$work/home" && "$league" run --bot "one=bots/kelvanor" --bot "two=exec bots/kelvanor" \
  --games 4 --ticks 20 --seed 6 --jobs 2 --out ../relative >"$work/relative.txt" 2>&1)
check "a league of relative commands is played" \
  test "$(grep -o '"crashed":false' "$work/relative/games.jsonl" | wc -l)" -eq 8
head -2 "$work/relative/games.jsonl" >"$work/relative.half"
cp "$work/relative.half" "$work/relative/games.jsonl"
(cd / && "$league" run --resume "$work/relative" --jobs 2 >"$work/relative-resume.txt" 2>&1)
check "and resumed from another folder, it ends with status 0" test $? -eq 0
check "with its games played by both bots" \
  test "$(grep -o '"crashed":false' "$work/relative/games.jsonl" | wc -l)" -eq 8
check "saying where the bots run" \
  grep -qx "league: the bots' commands run in $work/home, where the league started" \
    "$work/relative-resume.txt"
python3 -c 'import json, sys; l = json.load(open(sys.argv[1])); del l["folder"]
json.dump(l, open(sys.argv[1], "w"))' "$work/relative/league.json"
cp "$work/relative.half" "$work/relative/games.jsonl"
(cd "$work/home" && "$league" run --resume ../relative --jobs 2 >"$work/relative-old.txt" 2>&1)
check "a league.json without its folder resumes from the folder it is resumed in" \
  test "$(grep -o '"crashed":false' "$work/relative/games.jsonl" | wc -l)" -eq 8

"$league" run --bot "quick=true" --bot "first=$kelvanor" --games 2 --ticks 20 --seed 5 \
  --out "$work/quick" >"$work/quick.txt" 2>&1
check "a bot that exits at once loses every game, as a crash" \
  test "$(grep -c '"bot":"quick","crashed":true' "$work/quick/games.jsonl")" -eq 2

# A bot that never joins: each game ends it at the join time-out of its start
# and is played by the other bot all the same. Out of the sandbox, so that
# its process ids are the system's and its file is the test's.
"$league" run --bot "hangs=echo \$\$ >>$work/hangs.pids; exec sleep 600" --bot "first=$kelvanor" \
  --games 2 --ticks 20 --seed 5 --sandbox off --out "$work/hangs" >"$work/hangs.txt" 2>&1
check "a bot that hangs: the league ends with status 0" test $? -eq 0
check "and it loses every game, as a crash" \
  test "$(grep -c '"bot":"hangs","crashed":true' "$work/hangs/games.jsonl")" -eq 2
check "while the other bot plays them" \
  test "$(grep -c '"bot":"first","crashed":false,"left":"game over"' "$work/hangs/games.jsonl")" -eq 2
hung_left=0
for pid in $(cat "$work/hangs.pids"); do kill -0 "$pid" 2>/dev/null && hung_left=1; done
check "and no hanging bot is left" test "$hung_left" -eq 0

# A bot that writes without end while it plays.
"$league" run --bot "floods=(yes flood >&2 &); exec $kelvanor" --bot "first=$kelvanor" \
  --games 2 --ticks 40 --seed 5 --out "$work/floods" >"$work/floods.txt" 2>&1
check "a bot that floods its output: the league ends with status 0" test $? -eq 0
check "and its games are played" test "$(wc -l <"$work/floods/games.jsonl")" -eq 2
largest=$(find "$work/floods" -name 'player-*.log' -printf '%s\n' | sort -n | tail -1)
check "its logs stop at the limit" test "$largest" -le $((4194304 + 200))
check "and say what was dropped" \
  test "$(grep -l 'bytes of output were dropped' "$work"/floods/games/*/seed-*/player-*.log | wc -l)" -eq 2

: >"$work/a-file"
"$league" run "${bots[@]}" --games 2 --ticks 20 --out "$work/a-file/league" >"$work/nodir.txt" 2>&1
check "a results directory that cannot be made ends with status 1" test $? -eq 1
check "and says so" grep -q "cannot make $work/a-file/league" "$work/nodir.txt"

# A results directory on a disk that fills while the league plays (where a
# small file system of its own can be mounted).
if unshare -m true 2>/dev/null; then
  mkdir -p "$work/small"
  unshare -m bash -c "mount -t tmpfs -o size=120k tmpfs '$work/small' &&
    '$league' run --bot 'one=cd $work && $kelvanor' --bot 'two=cd $work && $kelvanor' \
      --games 40 --ticks 20 --seed 5 --jobs 4 --no-replays --out '$work/small/l' >'$work/full.txt' 2>&1
    echo \$? >'$work/full.status'; cp -r '$work/small/l' '$work/full'"
  check "a results directory that fills ends with status 1" test "$(cat "$work/full.status")" -eq 1
  check "and stops, saying why" grep -q "games in a row left no results; stopping" "$work/full.txt"
  full_left=0
  left_in "$work" && full_left=1
  check "and leaves no process" test "$full_left" -eq 0
  check "every line kept is a whole game" \
    python3 -c 'import json, sys; [json.loads(line) for line in open(sys.argv[1])]' \
    "$work/full/games.jsonl"
fi

# Long games, interrupted while they run; the bots carry the work folder in
# their command line, so that what is left of them can be found.
"$league" run --bot "one=cd $work && $kelvanor" --bot "two=cd $work && $kelvanor" \
  --games 4 --ticks 100000 --clock realtime --jobs 2 --out "$work/cut" >"$work/cut.txt" 2>&1 &
runner=$!
for _ in $(seq 1 100); do
  [ "$(ls "$work"/cut/games/*/seed-*/player-2.log 2>/dev/null | wc -l)" -ge 2 ] && break
  sleep 0.1
done
sleep 1
kill -INT "$runner"
wait "$runner"
status=$?
check "an interrupted league ends with status 130" test "$status" -eq 130
check "and says how to go on" grep -q "league run --resume" "$work/cut.txt"
sleep 0.5
left=0
left_in "$work" && left=1
check "no process of the league is left" test "$left" -eq 0
check "no finished game was lost: none had finished" test ! -s "$work/cut/games.jsonl"

# A results directory from elsewhere: links in it are refused, and what they
# point to is left as it was.
mkdir -p "$work/linked-file" "$work/linked-dir/games" "$work/victim/game-0"
cp "$work/a/league.json" "$work/linked-file/"
cp "$work/a/league.json" "$work/linked-dir/"
# A game and the cut line that opening the results would cut off.
{ head -1 "$work/a/games.jsonl"; printf '{"cut'; } >"$work/victim.jsonl"
cp "$work/victim.jsonl" "$work/victim.before"
ln -s "$work/victim.jsonl" "$work/linked-file/games.jsonl"
echo precious >"$work/victim/game-0/kept"
echo precious >"$work/victim/kept"
rmdir "$work/linked-dir/games"
ln -s "$work/victim" "$work/linked-dir/games"
"$league" run --resume "$work/linked-file" >"$work/linked-file.txt" 2>&1
check "a games.jsonl that is a link is refused" test $? -eq 1
check "and named" grep -q "$work/linked-file/games.jsonl is a symbolic link" "$work/linked-file.txt"
check "and the file it points to is untouched" cmp -s "$work/victim.jsonl" "$work/victim.before"
"$league" run --resume "$work/linked-dir" >"$work/linked-dir.txt" 2>&1
check "a games folder that is a link is refused" test $? -eq 1
check "and named" grep -q "$work/linked-dir/games is a symbolic link" "$work/linked-dir.txt"
check "and nothing in the folder it points to is removed" \
  test -e "$work/victim/game-0/kept" -a -e "$work/victim/kept" -a ! -e "$work/victim/game-0/seed-0"

# league.json's numbers, in a results directory or a plan, are checked as
# the flags are: none of them makes the league spin, abort or fill memory.
for claim in players_per_game:0 players_per_game:-3 games:0 ticks:0; do
  key=${claim%%:*} value=${claim#*:}
  for kind in resume plan; do
    dir="$work/claims-$kind-$key$value"
    mkdir -p "$dir"
    python3 -c 'import json, sys; l = json.load(open(sys.argv[1])); l[sys.argv[2]] = int(sys.argv[3]);
json.dump(l, open(sys.argv[4], "w"))' "$work/a/league.json" "$key" "$value" "$dir/league.json"
    if [ "$kind" = resume ]; then
      timeout 20 "$league" run --resume "$dir" >"$dir.txt" 2>&1
    else
      echo '{"shards": 1, "games": 4}' >"$dir/plan.json"
      timeout 20 "$league" run --plan "$dir" --shard 0/1 --out "$dir/shard-0" >"$dir.txt" 2>&1
    fi
    check "$kind: $key $value in league.json ends with status 1" test $? -eq 1
    check "$kind: and says which value is bad" grep -q "bad value for $key: $value (" "$dir.txt"
  done
done

# A bot's name comes to the terminal with its control characters written out.
mkdir -p "$work/escape"
sed 's/"second"/"sec\\u001b[2J\\u001b]0;title\\u0007ond"/' "$work/a/league.json" >"$work/escape/league.json"
sed 's/"second"/"sec\\u001b[2J\\u001b]0;title\\u0007ond"/g' "$work/a/games.jsonl" >"$work/escape/games.jsonl"
"$league" report "$work/escape" >"$work/escape.txt" 2>&1
check "a report of a bot whose name holds escapes ends with status 0" test $? -eq 0
check "and prints no escape" test "$(grep -c $'\x1b\|\x07' "$work/escape.txt")" -eq 0
check "but the name written out" grep -q 'sec\\x1b\[2J\\x1b\]0;title\\x07ond' "$work/escape.txt"

# A bot's name that is not UTF-8 could not be written into league.json: it
# is refused with the flags, before anything is written.
"$league" run --bot $'\xff=true' --bot "b=true" --games 2 --ticks 20 --out "$work/utf8" \
  >"$work/utf8.txt" 2>&1
check "a bot's name that is not UTF-8 is refused with status 2" test $? -eq 2
check "and the message names it" grep -qx 'league: bot 1 (\\xff) is not UTF-8: give its name and command in UTF-8' "$work/utf8.txt"
check "and no results directory is made" test ! -e "$work/utf8"

# A league killed with SIGKILL while its games are under way: the games and
# their bots end with it, a second league is refused the directory while the
# first plays, and a resume plays the games afterwards. The second bot waits
# for "$work/hold" to go, so that the games stay under way until then; the
# bots run in "$work/killed", where what is left of them can be found.
mkdir -p "$work/killed"
# In the folder the bots enter, which their sandbox shows them.
: >"$work/killed/hold"
"$league" run --bot "one=cd $work/killed && exec $kelvanor" \
  --bot "two=cd $work/killed && while [ -e $work/killed/hold ]; do sleep 0.05; done; exec $kelvanor" \
  --games 4 --ticks 20 --seed 7 --jobs 3 --out "$work/killed/l" >"$work/killed.txt" 2>&1 &
runner=$!
# Under way: in each of the three games the bots up to the one that waits
# have started, and that one waits.
for _ in $(seq 1 100); do
  [ "$(pgrep -fc "^(/bin/)?sh -c cd $work/killed && while")" -ge 3 ] && break
  sleep 0.1
done
check "three games are under way" test "$(pgrep -fc "^(/bin/)?sh -c cd $work/killed && while")" -ge 3
timeout 20 "$league" run --resume "$work/killed/l" >"$work/second.txt" 2>&1
check "a second league on a directory in use ends with status 1" test $? -eq 1
check "and names the league that holds it" \
  grep -qx "league: $work/killed/l is in use by league process $runner" "$work/second.txt"
kill -KILL "$runner"
killed_at=$(date +%s%N)
while left_in "$work/killed" && [ "$(date +%s%N)" -lt $((killed_at + 5000000000)) ]; do
  sleep 0.02
done
left=0
left_in "$work/killed" && left=1
echo "a killed league's games and bots were gone $((($(date +%s%N) - killed_at) / 1000000)) ms after it"
check "a killed league leaves no process of its games or bots" test "$left" -eq 0
rm -f "$work/killed/hold"
"$league" run --resume "$work/killed/l" >"$work/after-kill.txt" 2>&1
check "and a resume after it plays the league" test $? -eq 0
check "with all its games" test "$(wc -l <"$work/killed/l/games.jsonl")" -eq 4

finish
