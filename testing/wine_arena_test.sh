#!/usr/bin/env bash
# The Windows arena under wine, against the Windows player, on port 1986.
#
#   wine_arena_test.sh game ARENA_EXE KELVANOR_EXE
#       a lockstep game of two bots: results, logs, page, and no bot left
#   wine_arena_test.sh interrupt ARENA_EXE KELVANOR_EXE
#       Ctrl-C (SIGINT, which wine hands to the program as the console's
#       Ctrl-C) ends a realtime game as interrupted, with its results
#   wine_arena_test.sh same-replays ARENA_EXE KELVANOR_EXE ARENA KELVANOR
#       a set of seeds played by both arenas with their own players gives
#       the same replay files, byte for byte but for the bots' member (their
#       output and reply times): each arena starts its bots by the same
#       command, kelvanor.exe
set -euo pipefail
export WINEDEBUG=-all
mode=$1
arena_exe=$(realpath "$2")
player_exe=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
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
# A bot is the player program alone, or the cmd.exe that started it.
no_player_left() {
  local name pid
  name=$(basename "$player_exe" | sed 's/\./\\./g')
  for pid in $(pgrep -f "(^[^ ]*$name\$|cmd\.exe /c $name\$)"); do
    # A player under another wine prefix is another run's, played beside this one.
    if [ -z "${WINEPREFIX:-}" ] ||
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      return 1
    fi
  done
  return 0
}

case "$mode" in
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
    # No pipe for a bot's output on Windows: reply times, but no lines.
    check "the replay's bots' member, without output" \
      grep -q '"output":false,"player":1,"reply_ms":\[[0-9]' <(zcat "$run/replay-7.jsonl.gz")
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
      PATH="$work/bin:$PATH" timeout 300 "$arena" --clock lockstep --seed "$seed" --ticks 80 \
        --bot "$(basename "$player_exe")" --bot "$(basename "$player_exe")" --out "$work/linux" \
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
    done
    ;;
  *)
    echo "unknown mode: $mode" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]
