#!/usr/bin/env python3
"""Finds the tick at which each player's vapour fell most, from one tick to
the next, in a replay of the arena, and what its cloud met there: an example
of the replay module (replay.py beside it).

    python3 players/python/vapour_fall.py REPLAY [PLAYER]

PLAYER is a player's number (from 0) or name; without it, every player.
Prints one line a player, for example

    player 1 (pybot): fell most at tick 57, 231.40 to 203.90 (-27.50): absorbed by cloud 0

and "never fell" for a player whose vapour only grew. Exits with status 2
when the replay cannot be read or has no such player.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import replay  # noqa: E402  (the module beside this file)

USAGE = "usage: vapour_fall.py REPLAY [PLAYER]"


def vapour_of(tick, cloud_id):
    """The vapour of cloud `cloud_id` at `tick`, 0 once it is gone."""
    for cloud in tick["clouds"]:
        if cloud["id"] == cloud_id:
            return cloud["vapour"]
    return 0.0


def causes(tick, cloud_id, player):
    """What took the cloud's vapour in `tick`: the clouds that absorbed from
    it and the winds its player paid for (each WIND costs vapour)."""
    said = []
    for event in tick["events"]:
        if event.get("type") == "absorb" and event.get("from") == cloud_id:
            said.append("absorbed by cloud %d" % event["cloud"])
    winds = [c["command"] for c in tick["commands"]
             if c.get("player") == player and c.get("result") == "OK"]
    if winds:
        said.append(", ".join(winds))
    return "; ".join(said) if said else "nothing recorded"


def biggest_falls(game):
    """For each player of the header: (fall, tick, before, after, tick
    record) of its largest fall, or None when it never fell."""
    players = game.players
    falls = {p["number"]: None for p in players}
    before = {}
    for tick in game.ticks():
        for player in players:
            number, cloud_id = player["number"], player["cloud"]
            now = vapour_of(tick, cloud_id)
            if number in before and before[number] - now > 0:
                fall = before[number] - now
                if falls[number] is None or fall > falls[number][0]:
                    falls[number] = (fall, tick["tick"], before[number], now, tick)
            before[number] = now
    return falls


def main(arguments):
    if len(arguments) not in (1, 2):
        print(USAGE, file=sys.stderr)
        return 2
    try:
        game = replay.open_replay(arguments[0])
        players = game.players
        if len(arguments) == 2:
            players = [p for p in players
                       if str(p["number"]) == arguments[1] or p["name"] == arguments[1]]
            if not players:
                print("vapour_fall: no player %s in %s" % (arguments[1], arguments[0]),
                      file=sys.stderr)
                return 2
        falls = biggest_falls(game)
    except replay.ReplayError as error:
        print("vapour_fall: %s" % error, file=sys.stderr)
        return 2
    for player in players:
        name = "player %d (%s)" % (player["number"], player["name"])
        fall = falls[player["number"]]
        if fall is None:
            print("%s: never fell" % name)
            continue
        amount, tick, before, after, record = fall
        print("%s: fell most at tick %d, %.2f to %.2f (-%.2f): %s"
              % (name, tick, before, after, amount, causes(record, player["cloud"],
                                                           player["number"])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
