#!/usr/bin/env bash
# The Windows arena under wine, against the Windows player, on port 1986.
#
#   wine_arena_test.sh game ARENA_EXE KELVANOR_EXE
#       a lockstep game of two bots: results, logs, page, and no bot left
#   wine_arena_test.sh interrupt ARENA_EXE KELVANOR_EXE
#       Ctrl-C (SIGINT, which wine hands to the program as the console's
#       Ctrl-C) ends a realtime game as interrupted, with its results
#   wine_arena_test.sh live ARENA_EXE KELVANOR_EXE
#       the live view of a realtime game: its page over HTTP, the game's
#       records over its WebSocket to the end (the bots' lines too), and a
#       second arena asking for the same port refused with a message before
#       its game
#   wine_arena_test.sh memory|processes|spin|flood ARENA_EXE KELVANOR_EXE
#       a lockstep game of the player beside the hostile bot (hostile_bot.exe,
#       built beside the player) that plays it too and attacks one limit:
#       the verdict where the job holds the limit, else the note that names
#       it; the other bot's game played to the end, the arena's results, and
#       no process left; the flood's log bounded, its lines and its drawing in
#       the replay
#   wine_arena_test.sh same-replays ARENA_EXE KELVANOR_EXE ARENA KELVANOR
#       a set of seeds played by both arenas with their own players gives
#       the same replay files, byte for byte but for the bots' member (their
#       output and reply times): each arena starts its bots by the same
#       command, kelvanor.exe; the worlds' digests of every tick are the
#       same, and both arenas' compare calls the two the same game
set -euo pipefail
export WINEDEBUG=-all
mode=$1
arena_exe=$(realpath "$2")
player_exe=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=testing/check.sh
. "$(dirname "$0")/check.sh"
# The replay FILE without the bots' member and its trailer, into OUT: the
# bots' trailer is the 34 bytes before the index trailer, subfield "KB", and
# holds the member's offset in its bytes 16 to 23, little-endian.
without_bots() {  # FILE OUT
  local head offset
  head=$(tail -c 68 "$1" | head -c 16 | od -An -tx1 | tr -d ' \n')
  if [ "$head" != 1f8b08040000000000ff0c004b420800 ]; then
    cp "$1" "$2"
    return
  fi
  offset=$(tail -c 68 "$1" | head -c 24 | tail -c 8 | od -An -tu8 --endian=little | tr -d ' ')
  { head -c "$offset" "$1"; tail -c 34 "$1"; } >"$2"
}
# The folder as the Windows program names it.
windows_path() { winepath -w "$1" 2>/dev/null; }
# The worlds' digests of the replay FILE's index, one a line.
replay_digests() {  # FILE
  zcat "$1" | /usr/bin/python3 -c 'import json, sys
for line in sys.stdin:
    record = json.loads(line)
    if record.get("type") == "index":
        print("\n".join(record.get("digests", [])))'
}
# A bot is the player program alone, or the cmd.exe that started it, or the
# hostile bot and what it started.
no_player_left() {
  local name pid
  name=$(basename "$player_exe" | sed 's/\./\\./g')
  for pid in $(pgrep -f "(^[^ ]*$name\$|cmd\.exe /c $name\$|hostile_bot\.exe)"); do
    # A player under another wine prefix is another run's, played beside this one.
    if [ -z "${WINEPREFIX:-}" ] ||
      { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      return 1
    fi
  done
  return 0
}

# The processes of a job end a moment after the job is ended: waits for
# them, at most 20 s, then says whether none is left.
none_left_soon() {
  local _
  for _ in $(seq 1 100); do
    no_player_left && return 0
    sleep 0.2
  done
  no_player_left
}
# FIELD of the player whose bot command is BOT in summary.json FILE.
player_field() {  # FILE BOT FIELD
  /usr/bin/python3 -c 'import json, sys
for p in json.load(open(sys.argv[1]))["players"]:
    if p.get("bot") == sys.argv[2]:
        print(p.get(sys.argv[3]))' "$@" 2>/dev/null
}
# The lines of player NUMBER in the replay FILE, one a line.
replay_lines() {  # FILE NUMBER
  zcat "$1" | /usr/bin/python3 -c 'import json, sys
for line in sys.stdin:
    record = json.loads(line)
    if record.get("type") == "output" and record.get("player") == int(sys.argv[1]):
        print("\n".join(record["lines"]))' "$2"
}
# A game of the player beside the hostile bot in MODE, with the FLAGs: sets
# run, status, honest and hostile (their bot commands).
hostile_game() {  # MODE FLAG...
  local game_mode=$1
  shift
  honest=$(basename "$player_exe")
  hostile="hostile_bot.exe $game_mode $honest"
  status=0
  (cd "$(dirname "$player_exe")" && timeout 600 wine "$arena_exe" --clock lockstep --seed 5 \
    --ticks 40 --turn-timeout 5000 "$@" --bot "$honest" --bot "$hostile" \
    --out "$(windows_path "$work/runs")") >"$work/out.txt" 2>&1 || status=$?
  run=$work/runs/seed-5
  cat "$work/out.txt"
  cat "$run/arena.log" 2>/dev/null || true
}
# What each hostile game checks of the arena and of the other bot's game.
check_unharmed() {
  check "exit status 0" test "$status" -eq 0
  check "summary.json" test -s "$run/summary.json"
  check "the replay's footer" grep -q '"type":"footer"' <(zcat "$run/replay-5.jsonl.gz")
  check "the other bot played to the end" \
    test "$(player_field "$run/summary.json" "$honest" left)" = "game over"
  check "the other bot has its results, and no time-out" \
    test "$(player_field "$run/summary.json" "$honest" timeouts)" = 0
  check "the other bot exited by itself" \
    test "$(player_field "$run/summary.json" "$honest" process)" = "exit 0"
  check "the other bot's lines are in the replay" \
    grep -qx "WELCOME kelvanor" <(replay_lines "$run/replay-5.jsonl.gz" \
      "$(player_field "$run/summary.json" "$honest" number)")
  check "no bot process left" none_left_soon
}
# The hostile bot's verdict, VERDICT, where its job holds the limit KIND;
# where it does not (wine), the note in arena.log that names KIND, the bot
# that kept running (its line HELD in its log) and no verdict.
check_limit() {  # KIND VERDICT HELD
  local stopped
  stopped=$(player_field "$run/summary.json" "$hostile" stopped)
  if grep -q "bot 2: .*$1.* limit.* not in force\|bot 2: the system refused its .*$1" \
    "$run/arena.log"; then
    echo "the job does not hold the $1 limit here"
    check "the note names the $1 limit" true
    check "the hostile bot kept running: $3" grep -q "$3" "$run/player-2.log"
    check "no verdict for a limit not held" test -z "$stopped"
  else
    check "the verdict: $2" test "$stopped" = "$2"
  fi
}

case "$mode" in
  memory)
    hostile_game memory --bot-memory 64MiB
    check_unharmed
    check_limit memory "memory limit (64 MiB)" "hostile: holding"
    ;;
  processes)
    hostile_game processes --bot-processes 8
    check_unharmed
    check_limit process "process limit (8)" "processes running"
    ;;
  spin)
    hostile_game spin --bot-cpus 1
    check_unharmed
    # A CPU rate holds a bot back and never stops it.
    check "no verdict for a spinner" test -z "$(player_field "$run/summary.json" "$hostile" stopped)"
    check "the hostile bot spun" grep -q "hostile: spinning on [0-9]* cores" "$run/player-2.log"
    if grep -q "bot 2: .*CPU" "$run/arena.log"; then
      echo "the job does not hold the CPU limit here"
    fi
    ;;
  flood)
    hostile_game flood --max-output 65536
    check_unharmed
    size=$(wc -c <"$run/player-2.log")
    check "the flood's log holds 64 KiB and the note, $size bytes" \
      test "$size" -gt 65536 -a "$size" -lt 66000
    check "the log says what was dropped" \
      grep -q "more bytes of output were dropped: the log keeps the first 65536 bytes" \
      "$run/player-2.log"
    check "arena.log says what was dropped" \
      grep -q "bot 2: [0-9]* bytes of output dropped past the limit of 65536" "$run/arena.log"
    number=$(player_field "$run/summary.json" "$hostile" number)
    replay_lines "$run/replay-5.jsonl.gz" "$number" >"$work/flood.txt"
    check "the flood's lines are in the replay, from its first" grep -q "^flood 0 x" "$work/flood.txt"
    check "with its drawing" grep -qx "@draw circle 400 300 50" "$work/flood.txt"
    check "within the replay's bound of a game, $(wc -c <"$work/flood.txt") bytes" \
      test "$(wc -c <"$work/flood.txt")" -le 262144
    check "the replay counts what it cut" \
      grep -q "\"cut_bytes\":[1-9][0-9]*,\"kept_bytes\":[0-9]*,\"output\":true,\"player\":$number," \
      <(zcat "$run/replay-5.jsonl.gz")
    ;;
  game)
    status=0
    (cd "$(dirname "$player_exe")" && timeout 300 wine "$arena_exe" --clock lockstep --seed 7 \
      --ticks 60 --bot "$(basename "$player_exe")" --bot "$(basename "$player_exe")" \
      --out "$(windows_path "$work/runs")") >"$work/out.txt" 2>&1 || status=$?
    run=$work/runs/seed-7
    cat "$work/out.txt"
    check "exit status 0" test "$status" -eq 0
    check "summary.json" test -s "$run/summary.json"
    check "the viewer page" grep -q "replay-data" "$run/replay-7.html"
    check "the replay's footer" grep -q '"type":"footer"' <(zcat "$run/replay-7.jsonl.gz")
    # A bot's output comes through a pipe: its reply times and its lines.
    check "the replay's bots' member, with output" \
      grep -q '"output":true,"player":1,"reply_ms":\[[0-9]' <(zcat "$run/replay-7.jsonl.gz")
    for n in 0 1; do
      check "the replay holds player $n's lines" \
        grep -qx "WELCOME kelvanor" <(replay_lines "$run/replay-7.jsonl.gz" "$n")
    done
    for n in 1 2; do
      check "player-$n.log holds the player's output" \
        grep -q "^WELCOME kelvanor" "$run/player-$n.log"
    done
    check "both bots exited by themselves" \
      test "$(grep -c '"process": "exit 0"' "$run/summary.json")" -eq 2
    check "no bot process left" no_player_left
    ;;
  interrupt)
    (cd "$(dirname "$player_exe")" && exec wine "$arena_exe" --seed 4 \
      --bot "$(basename "$player_exe")" --bot "$(basename "$player_exe")" \
      --out "$(windows_path "$work/runs")") >"$work/out.txt" 2>&1 &
    runner=$!
    run=$work/runs/seed-4
    # Signalled once the game is under way.
    for _ in $(seq 1 300); do
      grep -q "game starts" "$run/arena.log" 2>/dev/null && break
      sleep 0.1
    done
    sleep 1
    pkill -INT -f "$(basename "$arena_exe") --seed 4" || true
    status=0
    wait "$runner" || status=$?
    cat "$work/out.txt"
    check "exit status 130" test "$status" -eq 130
    check "the game ended as interrupted" grep -q '"end":"interrupted"' \
      <(zcat "$run/replay-4.jsonl.gz")
    check "summary.json" test -s "$run/summary.json"
    check "the viewer page" test -s "$run/replay-4.html"
    check "no bot process left" no_player_left
    ;;
  live)
    (cd "$(dirname "$player_exe")" && exec timeout 300 wine "$arena_exe" --seed 6 --rate 10 \
      --ticks 120 --live 0 --bot "$(basename "$player_exe")" --bot "$(basename "$player_exe")" \
      --out "$(windows_path "$work/runs")") >"$work/out.txt" 2>&1 &
    runner=$!
    port=
    for _ in $(seq 1 600); do
      port=$(sed -n 's|^live view: http://127\.0\.0\.1:\([0-9]*\)/\r\{0,1\}$|\1|p' "$work/out.txt")
      [ -n "$port" ] && break
      sleep 0.1
    done
    check "the live view's address is printed" test -n "$port"
    port=${port:-1}
    host="127.0.0.1:$port"
    timeout 30 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
      printf "GET / HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" "$2" >&3
      cat <&3' bash "$port" "$host" >"$work/page.txt" 2>/dev/null || true
    # Another arena on the same port, while the first listens there.
    second=0
    (cd "$(dirname "$player_exe")" && timeout 120 wine "$arena_exe" --wait 1 --port 1987 \
      --live "$port" --out "$(windows_path "$work/second")") >"$work/second.txt" 2>&1 || second=$?
    # And one on the game's own port, 1986, where the first listens.
    third=0
    (cd "$(dirname "$player_exe")" && timeout 120 wine "$arena_exe" --wait 1 \
      --out "$(windows_path "$work/third")") >"$work/third.txt" 2>&1 || third=$?
    # The stream: a WebSocket handshake by hand, then every frame until the
    # arena closes the page at the end of the game.
    timeout 120 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
      printf "GET /live HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: http://%s\r\n\r\n" "$2" "$2" >&3
      cat <&3' bash "$port" "$host" >"$work/stream.bin" 2>/dev/null || true
    status=0
    wait "$runner" || status=$?
    cat "$work/out.txt" "$work/second.txt" "$work/third.txt"
    last=$(zcat "$work/runs/seed-6/replay-6.jsonl.gz" | grep -o '"ticks":[0-9]*,"type":"footer"' |
      grep -o '[0-9][0-9]*' | head -1)
    check "exit status 0" test "$status" -eq 0
    check "the page is served while the game is on" \
      grep -q 'const LIVE_STREAM = "/live"' "$work/page.txt"
    check "a port in use for --live: exit status 2" test "$second" -eq 2
    check "a port in use for --live: the message" \
      grep -q "cannot listen on 127.0.0.1:$port for --live: the port is in use" "$work/second.txt"
    check "a port 1986 in use: exit status 1" test "$third" -eq 1
    check "a port 1986 in use: the message" \
      grep -q "cannot listen on 127.0.0.1:1986: " "$work/third.txt"
    check "the stream was accepted" grep -aq "^HTTP/1.1 101 " "$work/stream.bin"
    check "the stream holds the header and the footer" \
      bash -c 'grep -aq "\"type\":\"header\"" "$1" && grep -aq "\"type\":\"footer\"" "$1"' \
      bash "$work/stream.bin"
    check "the stream holds every tick to the replay's last, $last" \
      test "$(grep -ao '"tick":[0-9]*,"type":"tick"' "$work/stream.bin" | sort -u | wc -l)" \
      -eq "$((${last:-0} + 1))"
    check "the stream holds the bots' lines, read through their pipes" \
      grep -aq '"lines":\["Socket connected","WELCOME kelvanor"\]' "$work/stream.bin"
    check "no bot process left" no_player_left
    ;;
  same-replays)
    arena=$(realpath "$4")
    player=$(realpath "$5")
    # The Linux player under the Windows player's name, found on PATH.
    mkdir -p "$work/bin"
    ln -s "$player" "$work/bin/$(basename "$player_exe")"
    for seed in 3 7 11; do
      (cd "$(dirname "$player_exe")" && timeout 300 wine "$arena_exe" --clock lockstep \
        --seed "$seed" --ticks 80 --bot "$(basename "$player_exe")" \
        --bot "$(basename "$player_exe")" --out "$(windows_path "$work/windows")") \
        >"$work/windows-$seed.txt" 2>&1 || true
      # The bot is found on PATH, in a folder a sandbox would not show it.
      PATH="$work/bin:$PATH" timeout 300 "$arena" --clock lockstep --seed "$seed" --ticks 80 \
        --sandbox off --bot "$(basename "$player_exe")" --bot "$(basename "$player_exe")" --out "$work/linux" \
        >"$work/linux-$seed.txt" 2>&1 || true
      windows=$work/windows/seed-$seed/replay-$seed.jsonl.gz
      linux=$work/linux/seed-$seed/replay-$seed.jsonl.gz
      without_bots "$windows" "$work/windows-$seed.gz"
      without_bots "$linux" "$work/linux-$seed.gz"
      check "seed $seed: the bots' member is there to leave out" \
        test "$(wc -c <"$work/linux-$seed.gz")" -lt "$(wc -c <"$linux")"
      check "seed $seed: $(wc -c <"$work/linux-$seed.gz") bytes, $(zcat "$linux" | wc -l) lines, the same on both but for the bots' member" \
        cmp -s "$work/windows-$seed.gz" "$work/linux-$seed.gz"
      check "seed $seed: a whole replay" grep -q '"type":"footer"' <(zcat "$linux")
      replay_digests "$windows" >"$work/windows-$seed.digests"
      replay_digests "$linux" >"$work/linux-$seed.digests"
      check "seed $seed: $(wc -l <"$work/linux-$seed.digests") digests, one per tick" \
        test "$(wc -l <"$work/linux-$seed.digests")" -eq 81
      check "seed $seed: the worlds' digests are the same on both" \
        cmp -s "$work/windows-$seed.digests" "$work/linux-$seed.digests"
      check "seed $seed: the Linux arena compares them as the same game" \
        "$arena" compare "$linux" "$windows"
      check "seed $seed: the Windows arena compares them as the same game" \
        wine "$arena_exe" compare "$(windows_path "$linux")" "$(windows_path "$windows")"
    done
    ;;
  *)
    echo "unknown mode: $mode" >&2
    exit 2
    ;;
esac
finish "wine arena $mode"
