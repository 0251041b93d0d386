#!/usr/bin/env python3
"""pybot: a small player for the cloud game, in Python 3 with its standard
library alone. Copy this file to start a bot of your own; the strategy is the
function choose_wind() near the top.

It connects to the game server at 127.0.0.1:1986, joins as "pybot" and, every
turn, steers toward the cloud with the most vapour per unit of distance among
those it can absorb. It draws what it thinks on the game (draw() below): its
target, the point where it means to meet it and the change of velocity it
asks for, which the arena's replay viewer and live view show at that turn.
"""

import math
import os
import socket
import sys
import time

HOST = "127.0.0.1"
PORT = 1986
NAME = "pybot"
TURN_PAUSE_SECONDS = 0.1  # between turns in a realtime game: about one state a tick
CLOCK_VARIABLE = "KELVANOR_CLOCK"  # the arena's clock: "lockstep" or "realtime"

CRUISE_SPEED = 30.0    # the speed to set out at toward a target
SAFETY_MARGIN = 10.0   # vapour kept in hand beyond a wind's cost
SMALLEST_CHANGE = 3.0  # a smaller course correction is not worth its cost


class Cloud:
    def __init__(self, index, kind, x, y, vx, vy, vapour):
        self.index = index  # its place among the cloud lines of the state
        self.kind = kind  # "THUNDERSTORM" (a player) or "RAINCLOUD"
        self.x, self.y = x, y
        self.vx, self.vy = vx, vy
        self.vapour = vapour

    def radius(self):
        return 2.0 * math.sqrt(self.vapour)


def draw(kind, *arguments, colour=None):
    """Draws on the game, in the world's units, for the turn under way: a
    line of the bot's own output that the arena keeps with the replay
    (arena/RULES.md, "Drawings"). Kinds: "line" x1 y1 x2 y2, "arrow" x1 y1
    x2 y2, "circle" x y r, "point" x y, "mark" id [label], "mark-nth" the
    cloud's index in the state [label], "text" x y words. `colour` is a name
    ("red", "cyan", ...) or "#rrggbb"; without one, the player's colour."""
    words = ["@draw", kind] + ([colour] if colour else [])
    words += ["%.2f" % a if isinstance(a, float) else str(a) for a in arguments]
    print(" ".join(words), flush=True)


def wind_cost(dx, dy):
    """What the server charges for "WIND dx dy"."""
    return 2.0 * math.hypot(dx, dy)


def choose_wind(me, others):
    """The strategy: returns (dx, dy) to send as a WIND, or None to drift.

    `me` is the own Cloud, `others` every other cloud of the state.
    """
    best, best_score, best_wind, best_aim = None, 0.0, None, None
    for cloud in others:
        distance = math.hypot(cloud.x - me.x, cloud.y - me.y)
        if distance == 0:
            continue
        # Aim at where the cloud will be when we get there at cruise speed.
        travel = distance / CRUISE_SPEED
        aim_x = cloud.x + cloud.vx * travel - me.x
        aim_y = cloud.y + cloud.vy * travel - me.y
        length = math.hypot(aim_x, aim_y)
        if length == 0:
            continue
        dx = round(aim_x / length * CRUISE_SPEED - me.vx)
        dy = round(aim_y / length * CRUISE_SPEED - me.vy)
        # Only a cloud with less vapour than ours after paying for the wind
        # can be absorbed; anything bigger would absorb us.
        if cloud.vapour + wind_cost(dx, dy) + SAFETY_MARGIN >= me.vapour:
            continue
        score = cloud.vapour / distance
        if score > best_score:
            best, best_score, best_wind = cloud, score, (dx, dy)
            best_aim = (me.x + aim_x, me.y + aim_y)

    if best is None:
        return None
    # What it thinks, drawn: the target, where it means to meet it.
    draw("mark-nth", best.index, "target")
    draw("point", *best_aim, colour="white")
    if math.hypot(best.x - me.x, best.y - me.y) < me.radius() + best.radius():
        return None  # already taking its vapour
    if math.hypot(*best_wind) < SMALLEST_CHANGE:
        return None  # already on course
    # The change of velocity, as the way it moves the cloud in one unit of
    # game time.
    draw("arrow", me.x, me.y, me.x + best_wind[0], me.y + best_wind[1], colour="cyan")
    return best_wind


class Link:
    """The connection to the server, read line by line."""

    def __init__(self, sock):
        self.sock = sock
        self.reader = sock.makefile("rb")

    def send(self, line):
        self.sock.sendall((line + "\n").encode("ascii"))

    def read_line(self):
        """The next line without its end (LF or CR LF), or None once closed."""
        raw = self.reader.readline()
        if not raw.endswith(b"\n"):
            return None
        return raw.decode("ascii", "replace").rstrip("\r\n")


def read_state(link):
    """Reads the reply to GET_STATE.

    Returns ("state", own_index, clouds), ("game_over", line, None), or
    (None, None, None) when the link closed or the reply made no sense.
    """
    line = link.read_line()
    if line is None:
        return None, None, None
    if line.startswith("GAME_OVER"):
        return "game_over", line, None
    words = line.split()
    if len(words) != 2 or words[0] != "BEGIN_STATE":
        return None, None, None
    words = (link.read_line() or "").split()
    if len(words) != 2 or words[0] != "YOU":
        return None, None, None
    own = int(words[1])
    clouds = []
    while True:
        line = link.read_line()
        if line is None:
            return None, None, None
        if line == "END_STATE":
            return "state", own, clouds
        words = line.split()
        if len(words) != 6 or words[0] not in ("THUNDERSTORM", "RAINCLOUD"):
            return None, None, None
        clouds.append(Cloud(len(clouds), words[0], *(float(w) for w in words[1:])))


def turn_pause_seconds(clock):
    """The pause between turns for the clock the arena names in
    KELVANOR_CLOCK (`clock`, None when it is not set): none in lockstep,
    where the world waits for every player's turn, so that a pause would only
    make the game longer; TURN_PAUSE_SECONDS otherwise."""
    return 0.0 if clock == "lockstep" else TURN_PAUSE_SECONDS


def play(link):
    pause = turn_pause_seconds(os.environ.get(CLOCK_VARIABLE))
    link.send("NAME " + NAME)
    first = True
    while True:  # lines up to START are the server's greeting
        line = link.read_line()
        if line is None:
            return
        if first:
            print(line, flush=True)
            first = False
        if line == "START":
            break

    while True:
        link.send("GET_STATE")
        kind, own, clouds = read_state(link)
        if kind == "game_over":
            print(own, flush=True)
            return
        if kind != "state":
            return
        if 0 <= own < len(clouds):
            me = clouds[own]
            others = clouds[:own] + clouds[own + 1:]
            wind = choose_wind(me, others)
            if wind is not None:
                link.send("WIND %d %d" % wind)
                if link.read_line() is None:  # "OK", "REFUSED ..." or "ERROR ..."
                    return
        if pause > 0:
            time.sleep(pause)


def main():
    try:
        sock = socket.create_connection((HOST, PORT))
    except OSError as error:
        print("Call to connect() returned error %s!" % error.errno, flush=True)
        return 1
    print("Socket connected", flush=True)
    try:
        with sock:
            play(Link(sock))
    except (OSError, ValueError):
        pass  # the link was lost or a number made no sense: the game is over for us
    return 0


if __name__ == "__main__":
    sys.exit(main())
