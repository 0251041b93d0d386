"""A bot for the compare page's test: the sample player's link and output,
but it steers only once, WIND 3 -4 at the state whose number (from 1) is its
argument, and never without one. Two games of one seed whose player 1 steers
at another state, or not at all, part at a known tick.

    late_bot.py [--with FOLDER] [STATE]

FOLDER holds the sample player's bot.py (default: players/python of the tree
this file is in); naming it on the command line puts it in the bot's
sandbox, which shows the folders a command names."""

import os
import sys

words = sys.argv[1:]
folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "players", "python")
if len(words) >= 2 and words[0] == "--with":
    folder, words = words[1], words[2:]
sys.path.insert(0, folder)
import bot  # noqa: E402

STEER_AT = int(words[0]) if words else -1
states = 0


def steer_once(me, others):
    global states
    states += 1
    return (3, -4) if states == STEER_AT else None


bot.choose_wind = steer_once
sys.exit(bot.main())
