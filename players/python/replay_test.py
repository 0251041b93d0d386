#!/usr/bin/env python3
"""Tests of the replay module (replay.py), its example (vapour_fall.py) and
pybot's pacing, against games the arena built here plays: the module reads
every tick as `arena dump` prints it, refuses damaged files with
ReplayError alone, and the arena tells its bots the game's clock.

    replay_test.py ARENA GREEDY IDLE

The games are played on port 1986 (CTest gives the test a network of its
own).
"""

import glob
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bot  # noqa: E402
import replay  # noqa: E402
import vapour_fall  # noqa: E402

ARENA = GREEDY = IDLE = None
SEED = 7
TICKS = 80


def run_arena(folder, clock, ticks, first_bot, second_bot, *flags):
    """Runs the arena on a game of the two bots (commands) in `folder`;
    returns its exit status, its output and the first bot's log."""
    command = [ARENA, "--clock", clock, "--seed", str(SEED), "--ticks", str(ticks),
               "--turn-timeout", "1000", "--bot", first_bot, "--bot", second_bot,
               "--out", folder] + list(flags)
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=120, check=False)
    output = done.stdout.decode("utf-8", "replace")
    logs = glob.glob(os.path.join(folder, "**", "player-1.log"), recursive=True)
    log = None
    if len(logs) == 1:
        with open(logs[0], encoding="utf-8", errors="replace") as file:
            log = file.read()
    return done.returncode, output, log


def play(folder, clock, ticks, first_bot, second_bot, *flags):
    """Plays a game of the two bots (commands) in `folder`, out of the
    sandbox (which would need the programs where its user may read them);
    returns the arena's output, the replay's path and the first bot's log."""
    status, output, log = run_arena(folder, clock, ticks, first_bot, second_bot,
                                    "--sandbox", "off", *flags)
    if status != 0:
        raise AssertionError("the arena ended with %d:\n%s" % (status, output))
    replays = glob.glob(os.path.join(folder, "**", "replay-*.jsonl.gz"), recursive=True)
    if len(replays) != 1 or log is None:
        raise AssertionError("no one replay and log in %s:\n%s" % (folder, output))
    return output, replays[0], log


def telling_bot(program):
    """A bot that prints the clock it was told, then is `program`."""
    return "sh -c %s" % shlex.quote('echo "clock=$KELVANOR_CLOCK"; exec ' + program)


def dumped(path, *flags):
    done = subprocess.run([ARENA, "dump", path] + list(flags), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, check=False)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


class GameTest(unittest.TestCase):
    """One lockstep game of pybot against greedy, read back."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="replay-test-")
        pybot = "%s %s" % (shlex.quote(sys.executable), shlex.quote(os.path.join(HERE, "bot.py")))
        cls.output, cls.path, cls.log = play(cls.folder, "lockstep", TICKS, telling_bot(pybot),
                                             shlex.quote(GREEDY), "--keyframe-every", "7")
        cls.game = replay.open_replay(cls.path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_every_tick_is_what_the_arena_dumps(self):
        status, out, err = dumped(self.path)
        self.assertEqual((status, err), (0, ""))
        expected = [json.loads(line) for line in out.splitlines()]
        ticks = list(self.game.ticks())
        self.assertGreater(len(ticks), 10)
        self.assertEqual(len(ticks), len(expected))
        self.assertEqual(ticks, expected)
        self.assertEqual(self.game.tick_numbers, [t["tick"] for t in expected])
        # Winds were sent, clouds absorbed: the records are not empty ones.
        self.assertTrue(any(t["commands"] for t in ticks))
        self.assertTrue(any(e["type"] == "absorb" for t in ticks for e in t["events"]))

    def test_a_format_1_replay_reads_the_same(self):
        # Format 1 is the header, every tick whole and the footer, a line each.
        header = dict(self.game.header, format=1)
        header.pop("keyframe_every")
        lines = [header] + list(self.game.ticks()) + [self.game.footer]
        folder = tempfile.mkdtemp(prefix="replay-format-1-")
        try:
            path = os.path.join(folder, "replay.jsonl")
            with open(path, "w", encoding="utf-8") as file:
                file.write("".join(json.dumps(line) + "\n" for line in lines))
            old = replay.open_replay(path)
            self.assertEqual(list(old.ticks()), list(self.game.ticks()))
            self.assertEqual(list(old.ticks(5, 9)), list(self.game.ticks(5, 9)))
            self.assertEqual(old.footer, self.game.footer)
            self.assertEqual(old.tick_numbers, self.game.tick_numbers)
            status, out, _ = dumped(path, "--ticks", "3-4")
            self.assertEqual(status, 0)
            self.assertEqual([json.loads(line) for line in out.splitlines()],
                             list(self.game.ticks(3, 4)))
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_a_tick_and_a_range_of_ticks(self):
        last = self.game.tick_numbers[-1]
        for first, end in ((0, 0), (5, 12), (6, 6), (last - 3, last + 50)):
            with self.subTest(first=first, last=end):
                status, out, _ = dumped(self.path, "--ticks", "%d-%d" % (first, end))
                self.assertEqual(status, 0)
                self.assertEqual(list(self.game.ticks(first, end)),
                                 [json.loads(line) for line in out.splitlines()])
        status, out, _ = dumped(self.path, "--tick", "13")
        self.assertEqual(self.game.tick(13), json.loads(out))
        with self.assertRaises(replay.ReplayError):
            self.game.tick(last + 1)

    def test_header_footer_and_bots(self):
        self.assertEqual(self.game.header["format"], 2)
        self.assertEqual(self.game.header["seed"], SEED)
        self.assertEqual([p["name"] for p in self.game.players], ["pybot", "greedy"])
        self.assertEqual(self.game.footer["type"], "footer")
        self.assertEqual(self.game.footer["ticks"], self.game.tick_numbers[-1])
        self.assertEqual(self.game.bots[0]["type"], "bots")
        lines = [line for r in self.game.bots[1:] if r["player"] == 0 for line in r["lines"]]
        self.assertIn("clock=lockstep", lines)

    def test_the_arena_tells_its_bots_the_clock(self):
        self.assertTrue(self.log.startswith("clock=lockstep\nSocket connected\n"), self.log)

    def test_the_example_finds_the_largest_fall(self):
        ticks = list(self.game.ticks())
        falls = vapour_fall.biggest_falls(self.game)
        for player in self.game.players:
            with self.subTest(player=player["name"]):
                vapour = [vapour_fall.vapour_of(t, player["cloud"]) for t in ticks]
                drops = [(vapour[i - 1] - vapour[i], ticks[i]["tick"]) for i in range(1, len(ticks))
                         if vapour[i - 1] > vapour[i]]
                if not drops:
                    self.assertIsNone(falls[player["number"]])
                    continue
                largest = max(d[0] for d in drops)
                first_tick = min(t for d, t in drops if d == largest)
                self.assertEqual(falls[player["number"]][:2], (largest, first_tick))
        done = subprocess.run([sys.executable, os.path.join(HERE, "vapour_fall.py"), self.path,
                               "pybot"], stdout=subprocess.PIPE, timeout=60, check=False)
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout.decode(), r"^player 0 \(pybot\): (fell most at tick \d+, "
                         r"[0-9.]+ to [0-9.]+ \(-[0-9.]+\): .+|never fell)\n$")
        done = subprocess.run([sys.executable, os.path.join(HERE, "vapour_fall.py"), self.path,
                               "nobody"], stderr=subprocess.PIPE, timeout=60, check=False)
        self.assertEqual(done.returncode, 2)

    def test_damaged_files_raise_replay_error_alone(self):
        with open(self.path, "rb") as file:
            data = file.read()
        cases = {
            "empty": b"",
            "cut short": data[:-10],
            "without its trailers": data[:-68],
            "text": b"hello\n",
            "a header of another format": b'{"type":"header","format":9}\n',
            "a deep line": b"[" * 100000 + b"\n",
        }
        # A header member that inflates past its 1 MiB, in place of the real one.
        bomb = zlib.compressobj(9, zlib.DEFLATED, 31)
        cases["a header bomb"] = bomb.compress(b" " * (4 << 20)) + bomb.flush()
        # Bytes spoilt across the file, one place at a time.
        for at in range(0, len(data), max(1, len(data) // 150)):
            spoilt = bytearray(data)
            spoilt[at] ^= 0x5A
            cases["byte %d spoilt" % at] = bytes(spoilt)
        folder = tempfile.mkdtemp(prefix="replay-bad-")
        try:
            refused = 0
            for name, bytes_ in cases.items():
                with self.subTest(name):
                    path = os.path.join(folder, "bad.jsonl.gz")
                    with open(path, "wb") as file:
                        file.write(bytes_)
                    try:
                        game = replay.open_replay(path)
                        list(game.ticks())
                    except replay.ReplayError:
                        refused += 1
                    else:
                        # A spoilt byte the reader cannot tell (in a gzip
                        # header's unused bits, say) must still read whole.
                        self.assertTrue(name.startswith("byte "), name)
            self.assertGreater(refused, len(cases) // 2)
            for path in (folder, os.path.join(folder, "missing")):
                with self.subTest(path=path), self.assertRaises(replay.ReplayError):
                    replay.open_replay(path)
            fifo = os.path.join(folder, "fifo")
            os.mkfifo(fifo)
            with self.assertRaises(replay.ReplayError):
                replay.open_replay(fifo)  # refused unread, not waited on
        finally:
            shutil.rmtree(folder, ignore_errors=True)


class ClockTest(unittest.TestCase):
    def test_the_clock_reaches_a_bot_in_the_sandbox(self):
        # The shell alone, which every sandbox shows: the bot ends before it
        # joins, and its log holds what it printed all the same.
        folder = tempfile.mkdtemp(prefix="replay-sandbox-")
        try:
            status, output, log = run_arena(
                folder, "lockstep", 3, "sh -c %s" % shlex.quote('echo "clock=$KELVANOR_CLOCK"'),
                shlex.quote(IDLE), "--sandbox", "on", "--join-timeout", "5000")
            if log is None and status == 2 and "sandbox" in output:
                self.skipTest("no sandbox here: " + output)
            self.assertIsNotNone(log, output)
            self.assertTrue(log.startswith("clock=lockstep\n"), log + output)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_pybot_pauses_only_in_a_realtime_game(self):
        for clock, pause in (("lockstep", 0.0), ("realtime", bot.TURN_PAUSE_SECONDS),
                             (None, bot.TURN_PAUSE_SECONDS), ("", bot.TURN_PAUSE_SECONDS),
                             ("Lockstep", bot.TURN_PAUSE_SECONDS)):
            with self.subTest(clock=clock):
                self.assertEqual(bot.turn_pause_seconds(clock), pause)

    def test_a_realtime_arena_says_so(self):
        folder = tempfile.mkdtemp(prefix="replay-realtime-")
        try:
            _, _, log = play(folder, "realtime", 3, telling_bot(shlex.quote(IDLE)),
                             shlex.quote(IDLE))
            self.assertTrue(log.startswith("clock=realtime\n"), log)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    ARENA, GREEDY, IDLE = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
