"""A bot for the compare page's test: the sample player's link and output,
but it steers only once, WIND 3 -4 at the state whose number (from 1) is its
argument, and never without one. Two games of one seed whose player 1 steers
at another state, or not at all, part at a known tick."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "players", "python"))
import bot  # noqa: E402

STEER_AT = int(sys.argv[1]) if len(sys.argv) > 1 else -1
states = 0


def steer_once(me, others):
    global states
    states += 1
    return (3, -4) if states == STEER_AT else None


bot.choose_wind = steer_once
sys.exit(bot.main())
