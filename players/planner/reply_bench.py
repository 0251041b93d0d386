#!/usr/bin/env python3
"""The planner's reply times, as the arena measures them (from the end of the
state it sent to the player's next line): lockstep games against another bot
on the default world and on a world of 2,000 clouds (4,000 x 2,000, the
arena's greatest density), each from seeds 1 to GAMES.

    reply_bench.py ARENA PLANNER OPPONENT [GAMES]

Prints, per world, the median of the games' median replies and the slowest
reply of all its games, in ms.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile

WORLDS = [
    ("the default world (30 rainclouds, 800 x 600)", []),
    ("2,000 clouds (1,998 rainclouds, 4,000 x 2,000)",
     ["--rainclouds", "1998", "--width", "4000", "--height", "2000"]),
]


def play(arena, planner, opponent, seed, flags, out):
    subprocess.run([arena, "--clock", "lockstep", "--seed", str(seed), "--no-replay",
                    "--out", out, "--bot", planner, "--bot", opponent] + flags,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   timeout=600)
    with open(os.path.join(out, "seed-%d" % seed, "summary.json")) as summary:
        players = json.load(summary)["players"]
    return next(p["latency_ms"] for p in players if p["name"] == "planner")


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    arena, planner, opponent = (os.path.abspath(a) for a in sys.argv[1:4])
    games = int(sys.argv[4]) if len(sys.argv) == 5 else 10
    with tempfile.TemporaryDirectory() as work:
        for name, flags in WORLDS:
            medians, slowest = [], 0.0
            for seed in range(1, games + 1):
                latency = play(arena, planner, opponent, seed, flags,
                               os.path.join(work, str(len(medians))))
                medians.append(latency["median"])
                slowest = max(slowest, latency["max"])
            print("%s: %d games, median %.1f ms, slowest %.1f ms"
                  % (name, games, statistics.median(medians), slowest))
    return 0


if __name__ == "__main__":
    sys.exit(main())
