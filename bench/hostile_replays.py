#!/usr/bin/env python3
"""What `arena --from` takes of a hostile replay: memory, time, exit status.

Plays one short lockstep game of two kelvanor bots, builds from its replay
files of at most 16 MB that each press on one bound of arena/replay/REPLAY_FORMAT.md
("Bounds a reader holds to"), otherwise valid so that they reach the bound
under test, and starts a game from tick 5 of each:

    arena --clock lockstep --from FILE --tick 5 --bot KELVANOR --bot KELVANOR --out DIR

It prints one line per file: its bytes, the run's peak resident memory (the
largest ru_maxrss of the run's processes, from os.wait4), its seconds, its
exit status and the arena's first line of standard error.

    bench/hostile_replays.py [BUILD] [--work DIR] [--shared-network]

BUILD holds `arena` and `kelvanor` (default build/release, else build/native).
The arena listens on 127.0.0.1:1986, so the script runs itself in a network
of its own (`unshare -n`, or `unshare -rn` when not root); where that is not
possible it stops, unless given --shared-network, and then port 1986 must be
free. Every arena run is held to 4 GiB of address space (RLIMIT_AS) and a
time-out, so that a regression cannot take the machine's memory or its time.
The ceilings (a member's inflated bytes, the parse budget) are read from
arena/replay/replay_reader.h, so the worst shapes follow the reader's constants.
Python 3 standard library only.
"""

import argparse
import json
import math
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OWN_NETWORK_ENV = "KELVANOR_HOSTILE_REPLAYS_NETWORK"

MIB = 1 << 20
MAX_FILE_BYTES = 16 * 1000 * 1000  # every file built here stays under 16 MB
ADDRESS_SPACE_BYTES = 4 << 30  # each measured run's RLIMIT_AS
GAME_SECONDS = 120  # the time-out of the short game and of each run
BOMB_BYTES = 4 << 30  # what a bomb inflates to
BOMB_CHUNK = 1 << 20
SEED = 3
GAME_TICKS = 40
FROM_TICK = 5

# The gzip header every member of a replay starts with: no time, no name,
# operating system 255 (REPLAY_FORMAT.md).
GZIP_HEADER = bytes([0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF])
TRAILER_BYTES = 34


def readerConstants():
    """The reader's bounds, as arena/replay/replay_reader.h, arena/replay/replay.h and the
    reckoning in arena/replay/replay_json.cpp set them."""
    text = ""
    for name in ("arena/replay/replay_reader.h", "arena/replay/replay.h", "arena/replay/replay_json.cpp"):
        with open(os.path.join(ROOT, name), encoding="utf-8") as f:
            text += f.read()

    def constant(name):
        found = re.search(r"\b%s\s*=\s*([^;]+);" % name, text)
        if not found:
            sys.exit("hostile_replays: no %s in arena/replay/replay_reader.h" % name)
        value = found.group(1)
        shifted = re.fullmatch(r"std::(?:size_t|uint64_t)\{(\d+)\}\s*<<\s*(\d+)", value.strip())
        if shifted:
            return int(shifted.group(1)) << int(shifted.group(2))
        return int(value.strip())

    return {
        "member": constant("kMaxMemberBytes"),
        "header": constant("kMaxHeaderMemberBytes"),
        "budget": constant("kMaxMemberJsonBytes"),
        "tick_limit": constant("kMaxReplayTickLimit"),
        "keyframe_every": constant("kMaxKeyframeEvery"),
        "string_cost": constant("kStringCost"),
    }


# ---- gzip members and the replay's parts ----


def gzipMember(data):
    """One gzip member of `data`, as the arena writes it (zlib's default level)."""
    deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = deflate.compress(data) + deflate.flush()
    return GZIP_HEADER + body + struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


def zeroBomb():
    """A member of BOMB_BYTES zeros, deflated a chunk at a time (about 4 MB)."""
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = bytes(BOMB_CHUNK)
    pieces = [GZIP_HEADER]
    crc = 0
    for _ in range(BOMB_BYTES // BOMB_CHUNK):
        pieces.append(deflate.compress(zeros))
        crc = zlib.crc32(zeros, crc)
    pieces.append(deflate.flush())
    pieces.append(struct.pack("<II", crc, BOMB_BYTES & 0xFFFFFFFF))
    return b"".join(pieces)


def trailer(subfield, offset):
    """The index trailer (subfield b"KI") or the bots' trailer (b"KB")."""
    return (bytes([0x1F, 0x8B, 8, 4, 0, 0, 0, 0, 0, 0xFF, 12, 0]) + subfield +
            bytes([8, 0]) + struct.pack("<Q", offset) + bytes([3, 0]) + bytes(8))


def readTrailer(data, subfield):
    if len(data) != TRAILER_BYTES or data[:12] != trailer(subfield, 0)[:12] or \
            data[12:14] != subfield:
        return None
    return struct.unpack("<Q", data[16:24])[0]


def gunzip(data):
    """The text of the member at the start of `data`, and the member's length."""
    inflate = zlib.decompressobj(31)
    text = inflate.decompress(data)
    if not inflate.eof:
        sys.exit("hostile_replays: a member of the game's replay is cut short")
    return text, len(data) - len(inflate.unused_data)


class Parts:
    """A format 2 replay taken apart, to be put together again with other claims."""

    def __init__(self, data):
        index_at = readTrailer(data[-TRAILER_BYTES:], b"KI")
        bots_at = readTrailer(data[-2 * TRAILER_BYTES:-TRAILER_BYTES], b"KB")
        if index_at is None or bots_at is None:
            sys.exit("hostile_replays: the game's replay has no index or bots' trailer")
        text, _ = gunzip(data)
        self.header = json.loads(text)
        text, _ = gunzip(data[index_at:bots_at])
        footer, index = text.split(b"\n")[:2]
        self.footer = json.loads(footer)
        self.index = json.loads(index)
        # Each segment as [member bytes, first tick, ticks].
        self.segments = [[data[s["offset"]:s["offset"] + s["bytes"]], s["tick"], s["ticks"]]
                         for s in self.index["segments"]]
        self.bots_member = data[bots_at:len(data) - 2 * TRAILER_BYTES]
        self.original = data
        self.header_member = None  # in place of the header's, when set
        self.index_member = None  # in place of the index's, when set
        self.index_text = None  # the index line, when set (in place of self.index)

    def copy(self):
        other = Parts.__new__(Parts)
        other.__dict__.update(self.__dict__)
        other.header = json.loads(json.dumps(self.header))
        other.index = json.loads(json.dumps(self.index))
        other.segments = [list(s) for s in self.segments]
        return other

    def segmentList(self):
        """The index's segments, each where its member lies in the file."""
        listed = []
        at = len(self.headerMember())
        for member, tick, ticks in self.segments:
            listed.append({"offset": at, "bytes": len(member), "tick": tick, "ticks": ticks})
            at += len(member)
        return listed

    def headerMember(self):
        if self.header_member is not None:
            return self.header_member
        return gzipMember(dumps(self.header).encode() + b"\n")

    def indexText(self):
        if self.index_text is not None:
            return self.index_text
        index = dict(self.index)
        index["segments"] = self.segmentList()
        return dumps(index).encode()

    def assemble(self):
        out = [self.headerMember()]
        out += [member for member, _, _ in self.segments]
        index_at = sum(len(piece) for piece in out)
        if self.index_member is not None:
            out.append(self.index_member)
        else:
            out.append(gzipMember(dumps(self.footer).encode() + b"\n" + self.indexText() + b"\n"))
        bots_at = sum(len(piece) for piece in out)
        out += [self.bots_member, trailer(b"KB", bots_at), trailer(b"KI", index_at)]
        return b"".join(out)


def dumps(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True)


# ---- the reader's reckoning of parsed sizes (arena/replay/replay_reader.cpp) ----

TOKEN = re.compile(rb'"((?:[^"\\]|\\.)*)"|[{\[:,]')
ESCAPE = re.compile(rb"\\.")


def parsedCost(line, string_cost):
    """What the reader reckons `line` takes once parsed: 16, then 64 for each
    object, array and key, 16 for each other value (its comma), `string_cost`
    for each string and the text of each string longer than 15 bytes."""
    cost = 16
    for token in TOKEN.finditer(line):
        content = token.group(1)
        if content is None:
            cost += 16 if token.group(0) == b"," else 64
        else:
            cost += string_cost
            if len(ESCAPE.sub(b"x", content)) > 15:
                cost += len(ESCAPE.sub(b"x", content))
    return cost


def membersCostOf(bounds):
    """The reckoning of a member's lines, with the reader's cost of a string."""
    return lambda text: sum(parsedCost(line, bounds["string_cost"])
                            for line in text.split(b"\n") if line)


def mostItems(make, fits, start=1):
    """The largest n above `start` for which every (measure, ceiling) of
    `fits` holds of make(n), where each measure grows about linearly in n."""
    base = [measure(make(start)) for measure, _ in fits]
    n = start + 1
    for _ in range(30):  # each round lands within a few items of the last
        made = make(n)
        values = [measure(made) for measure, _ in fits]
        room = min(math.floor((ceiling - value) * (n - start) / (value - was))
                   for (_, ceiling), value, was in zip(fits, values, base))
        if room == 0 or (room < 0 and n == start + 1):
            return n
        n = max(start + 1, n + room)
    sys.exit("hostile_replays: no largest count found for a shape")


# ---- the shapes ----


def withJunk(parts, bounds, where, item):
    """Segment 0 with `item` repeated in a field "junk" of its keyframe:
    beside the clouds (`where` "record") or in the first cloud ("cloud"), as
    many as its inflated ceiling and the parse budget allow."""
    text, _ = gunzip(parts.segments[0][0])
    keyframe, rest = text.split(b"\n", 1)
    anchor = b'{"clouds":[{' if where == "cloud" else b"{"
    if not keyframe.startswith(anchor):
        sys.exit("hostile_replays: the keyframe does not begin with %r" % anchor)

    def make(n):
        junk = b'"junk":[' + b",".join([item] * n) + b"],"
        return anchor + junk + keyframe[len(anchor):] + b"\n" + rest

    n = mostItems(make, [(len, bounds["member"]), (membersCostOf(bounds), bounds["budget"])])
    shaped = parts.copy()
    shaped.segments[0][0] = gzipMember(make(n))
    return shaped, n


def longTracks(parts, bounds, entry):
    """An index whose tracks hold `entry` for each tick of as many ticks as
    the index member's ceiling and the parse budget allow: the game's
    segments, then members of no data claiming the most ticks each."""
    shaped = parts.copy()
    real_ticks = sum(ticks for _, _, ticks in parts.segments)
    per_segment = bounds["keyframe_every"]
    shaped.header["keyframe_every"] = per_segment
    empty = gzipMember(b"")
    players = len(parts.header["players"])
    footer = dumps(parts.footer).encode()

    def place(ticks):
        shaped.segments = [list(s) for s in parts.segments]
        left = ticks - real_ticks
        while left > 0:
            claim = min(left, per_segment)
            shaped.segments.append([empty, ticks - left, claim])
            left -= claim
        shaped.header["rules"]["tick_limit"] = max(ticks - 1, 1)
        shaped.index_text = None
        index = dict(shaped.index)
        index["segments"] = shaped.segmentList()
        index["tracks"] = []
        head = dumps(index).encode()
        track = b"[" + b",".join([entry] * ticks) + b"]"
        cut = head.index(b'"tracks":[]') + len(b'"tracks":[')
        return head[:cut] + b",".join([track] * players) + head[cut:]

    def member(ticks):
        return footer + b"\n" + place(ticks) + b"\n"

    ticks = mostItems(member, [(len, bounds["member"]), (membersCostOf(bounds), bounds["budget"])],
                      start=real_ticks)
    shaped.index_text = place(ticks)
    return shaped, ticks


def shapes(parts, bounds, bomb):
    """(name, bytes of the file) for every shape, each built when asked for."""
    yield "legitimate replay", parts.original

    shaped = parts.copy()
    shaped.segments[0][0] = bomb
    yield "segment 0 inflates to 4 GiB", shaped.assemble()

    shaped = parts.copy()
    shaped.header_member = bomb
    yield "header inflates to 4 GiB", shaped.assemble()

    shaped = parts.copy()
    shaped.index_member = bomb
    yield "index inflates to 4 GiB", shaped.assemble()

    shaped = parts.copy()
    shaped.bots_member = bomb
    yield "bots' member inflates to 4 GiB", shaped.assemble()

    shaped = parts.copy()
    shaped.segments[-1][2] = 2**31 - 1
    yield "index claims 2^31-1 ticks", shaped.assemble()

    # 10^8 ticks in members of no data that fit the file and the rules; only
    # the tracks tell that the index does not hold them.
    shaped = parts.copy()
    shaped.header["keyframe_every"] = bounds["keyframe_every"]
    shaped.header["rules"]["tick_limit"] = bounds["tick_limit"]
    empty = gzipMember(b"")
    per = bounds["keyframe_every"]
    shaped.segments = [[empty, i * per, per] for i in range(bounds["tick_limit"] // per)]
    yield "index claims 10^8 ticks", shaped.assemble()

    shaped, n = withJunk(parts, bounds, "cloud", b"{}")
    yield "first cloud with %d {}" % n, shaped.assemble()

    shaped, n = withJunk(parts, bounds, "record", b"{}")
    yield "keyframe with %d {} beside its clouds" % n, shaped.assemble()

    shaped, n = withJunk(parts, bounds, "cloud", b'""')
    yield 'first cloud with %d ""' % n, shaped.assemble()

    shaped, ticks = longTracks(parts, bounds, b"0")
    yield "index of %d tracks of %d ticks (0 each)" % (len(parts.header["players"]), ticks), \
        shaped.assemble()

    shaped, ticks = longTracks(parts, bounds, b'""')
    yield 'index of %d tracks of %d ticks ("" each)' % (len(parts.header["players"]), ticks), \
        shaped.assemble()


# ---- running the arena ----


def limitRun():
    # A regression must not take the machine's memory: the run and its bots
    # get at most ADDRESS_SPACE_BYTES of address space each.
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_BYTES, ADDRESS_SPACE_BYTES))


def run(command, log_path):
    """Runs `command` under a time-out; (peak RSS in bytes, seconds, exit
    status, first line of standard error)."""
    with open(log_path + ".out", "wb") as out, open(log_path + ".err", "wb") as err:
        start = time.monotonic()
        child = subprocess.Popen(["timeout", "-k", "5", str(GAME_SECONDS)] + command,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                 preexec_fn=limitRun)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)  # already reaped
        seconds = time.monotonic() - start
    with open(log_path + ".err", "rb") as err:
        first = err.readline().decode("utf-8", "replace").rstrip("\n")
    return usage.ru_maxrss * 1024, seconds, os.waitstatus_to_exitcode(status), first


def inOwnNetwork(argv):
    """Runs this script again in a network namespace of its own with its
    loopback up; returns only when that cannot be done."""
    if os.environ.get(OWN_NETWORK_ENV) or not shutil.which("unshare"):
        return
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
    probe = subprocess.run(unshare + ["sh", "-c", "ip link set lo up"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return
    env = dict(os.environ, **{OWN_NETWORK_ENV: "1"})
    command = unshare + ["sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable,
                         os.path.abspath(__file__)] + argv
    sys.stdout.flush()
    os.execvpe(command[0], command, env)


def defaultBuild():
    for build in ("build/release", "build/native"):
        if all(os.access(os.path.join(ROOT, build, name), os.X_OK)
               for name in ("arena", "kelvanor")):
            return os.path.join(ROOT, build)
    return os.path.join(ROOT, "build/release")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", help="the build tree with arena and kelvanor "
                        "(default build/release, else build/native)")
    parser.add_argument("--work", help="where the files and runs go (default BUILD/hostile-replays)")
    parser.add_argument("--shared-network", action="store_true",
                        help="run in this network when no network of its own can be made "
                        "(port 1986 must then be free)")
    args = parser.parse_args()
    if not os.environ.get(OWN_NETWORK_ENV):
        inOwnNetwork(sys.argv[1:])
        if not args.shared_network:
            sys.exit("hostile_replays: no network of its own (unshare -n); run it as root, "
                     "with user namespaces, or with --shared-network while port 1986 is free")

    build = os.path.abspath(args.build) if args.build else defaultBuild()
    arena = os.path.join(build, "arena")
    kelvanor = os.path.join(build, "kelvanor")
    for program in (arena, kelvanor):
        if not os.access(program, os.X_OK):
            sys.exit("hostile_replays: no %s (build it, or name the build tree)" % program)
    work = os.path.abspath(args.work or os.path.join(build, "hostile-replays"))
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(os.path.join(work, "files"))
    bounds = readerConstants()
    print("parse budget %d MiB, member ceiling %d MiB, header ceiling %d MiB" %
          (bounds["budget"] // MIB, bounds["member"] // MIB, bounds["header"] // MIB))

    game = os.path.join(work, "game")
    _, seconds, status, first = run(
        [arena, "--clock", "lockstep", "--seed", str(SEED), "--ticks", str(GAME_TICKS),
         "--bot", kelvanor, "--bot", kelvanor, "--out", game], os.path.join(work, "game"))
    replay = os.path.join(game, "seed-%d" % SEED, "replay-%d.jsonl.gz" % SEED)
    if status != 0 or not os.path.isfile(replay):
        sys.exit("hostile_replays: the game to build from ended with status %d: %s" %
                 (status, first))
    with open(replay, "rb") as f:
        parts = Parts(f.read())
    print("the game: %d ticks in %.1f s, its replay %d bytes" %
          (sum(ticks for _, _, ticks in parts.segments), seconds, os.path.getsize(replay)))
    bomb = zeroBomb()

    print("%-44s %10s %8s %8s %6s  %s" %
          ("shape", "bytes", "peak MB", "seconds", "exit", "first line of stderr"))
    for number, (name, data) in enumerate(shapes(parts, bounds, bomb)):
        if len(data) > MAX_FILE_BYTES:
            sys.exit("hostile_replays: %s takes %d bytes, more than %d" %
                     (name, len(data), MAX_FILE_BYTES))
        path = os.path.join(work, "files", "shape-%d.jsonl.gz" % number)
        with open(path, "wb") as f:
            f.write(data)
        del data
        runs = os.path.join(work, "runs-%d" % number)
        peak, seconds, status, first = run(
            [arena, "--clock", "lockstep", "--from", path, "--tick", str(FROM_TICK),
             "--bot", kelvanor, "--bot", kelvanor, "--out", runs], runs)
        print("%-44s %10d %8.1f %8.2f %6d  %s" %
              (name, os.path.getsize(path), peak / 1e6, seconds, status,
               first.replace(path, "FILE")[:160] or "-"), flush=True)


if __name__ == "__main__":
    main()
