"""Reads the arena's replays (arena/replay/REPLAY_FORMAT.md) with Python's
standard library alone: the header, the footer, the bots' lines and every
tick with all its clouds, its commands and its events, as format 1 writes a
tick.

    import replay
    game = replay.open_replay("arena-runs/seed-3/replay-3.jsonl.gz")
    for tick in game.ticks():
        mine = [c for c in tick["clouds"] if c["owner"] == 0]

A replay comes from anyone, so the reader holds to the format's bounds
before it sizes anything from a file: a regular file of at most 256 MiB;
the header member inflates to at most 1 MiB and every other member to at
most 32 MiB; a line of more than 2,000,000 JSON values is not parsed, nor a
format 1 file of more in all (it is held whole); a tick holds at most 20000
clouds; the index's segments must lie one after another
between the header and the index, with their ticks in order. A file that
breaks a bound, is cut short or is no replay raises ReplayError with a
message. A format 2 replay is decoded one segment at a time, so reading the
ticks in order holds one segment's text and one tick's clouds.
"""

import json
import os
import stat
import struct
import zlib

MAX_FILE_BYTES = 256 << 20
MAX_HEADER_BYTES = 1 << 20
MAX_MEMBER_BYTES = 32 << 20
MAX_LINE_VALUES = 2000000
MAX_CLOUDS = 20000
TRAILER_BYTES = 34
MIN_MEMBER_BYTES = 20
_TRAILER_HEAD = bytes([0x1F, 0x8B, 0x08, 0x04, 0, 0, 0, 0, 0, 0xFF, 0x0C, 0x00])
_TRAILER_TAIL = bytes([0x08, 0x00])
_TRAILER_END = bytes([0x03, 0x00] + [0] * 8)


class ReplayError(Exception):
    """A file that is no replay, is cut short or breaks a bound."""


def _read_regular_file(path):
    # O_NONBLOCK: a FIFO is not waited on; fstat then refuses it unread.
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError as error:
        raise ReplayError("%s: %s" % (path, error.strerror)) from None
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise ReplayError("%s is not a regular file" % path)
        if info.st_size > MAX_FILE_BYTES:
            raise ReplayError("%s is %d bytes, more than a replay may be (256 MiB)"
                              % (path, info.st_size))
        file = os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise
    with file:
        try:
            data = file.read(MAX_FILE_BYTES + 1)
        except OSError as error:
            raise ReplayError("%s: %s" % (path, error.strerror)) from None
    if len(data) > MAX_FILE_BYTES:
        raise ReplayError("%s grew past 256 MiB while it was read" % path)
    return data


def _parse_line(line, where):
    """One JSON line, parsed only when it holds few enough values."""
    if _values(line) > MAX_LINE_VALUES:
        raise ReplayError("%s: a line of more than %d values" % (where, MAX_LINE_VALUES))
    try:
        return json.loads(line)
    except (ValueError, RecursionError) as error:
        raise ReplayError("%s: a line that is not JSON (%s)" % (where, error)) from None


def _values(line):
    """The most JSON values `line` can hold: every value but the first
    follows a ',' a ':' or an opening bracket."""
    return line.count(b",") + line.count(b":") + line.count(b"[") + line.count(b"{") + 1


def _lines(text, where):
    for line in text.split(b"\n"):
        if line.strip():
            yield _parse_line(line, where)


def _inflate(data, start, end, ceiling, what):
    """The text of the one gzip member in data[start:end], at most `ceiling`
    bytes of it."""
    inflater = zlib.decompressobj(wbits=31)
    try:
        text = inflater.decompress(data[start:end], ceiling + 1)
    except zlib.error as error:
        raise ReplayError("%s is damaged (%s)" % (what, error)) from None
    if len(text) > ceiling:
        raise ReplayError("%s inflates past %d MiB" % (what, ceiling >> 20))
    if not inflater.eof:
        raise ReplayError("%s is cut short" % what)
    if inflater.unused_data:
        raise ReplayError("%s is followed by stray bytes" % what)
    return text


def _trailer(data, end, key):
    """The offset a trailer of subfield `key` ending at `end` points to, or
    None when there is none there."""
    start = end - TRAILER_BYTES
    if start < 0:
        return None
    block = data[start:end]
    if (block[:12] != _TRAILER_HEAD or block[12:14] != key or block[14:16] != _TRAILER_TAIL
            or block[24:] != _TRAILER_END):
        return None
    return struct.unpack("<Q", block[16:24])[0]


def _whole(value, low, high):
    return isinstance(value, int) and not isinstance(value, bool) and low <= value <= high


def _check_clouds(clouds, where):
    if len(clouds) > MAX_CLOUDS:
        raise ReplayError("%s: more than %d clouds" % (where, MAX_CLOUDS))


class Replay:
    """One replay file: `header`, `footer` (None when the game was not played
    to its end), `bots` (the records of the bots' member, the "bots" record
    first; empty when there is none) and `tick_numbers`, the ticks it
    holds."""

    def __init__(self, data, path):
        self.path = path
        self.footer = None
        self.bots = []
        if data[:2] == b"\x1f\x8b":
            self._open_members(data)
        else:
            self._open_lines(data)

    # Format 1: header, one record per tick, footer.
    def _open_lines(self, data):
        if _values(data) > MAX_LINE_VALUES:
            raise ReplayError("%s: a format 1 replay of more than %d values"
                              % (self.path, MAX_LINE_VALUES))
        records = list(_lines(data, self.path))
        if not records or not isinstance(records[0], dict) or records[0].get("type") != "header":
            raise ReplayError("%s is no replay: it does not start with a header" % self.path)
        self.header = records[0]
        self._check_header(1)
        self._line_ticks = []
        for record in records[1:]:
            if not isinstance(record, dict):
                raise ReplayError("%s: a record that is not an object" % self.path)
            if record.get("type") == "tick":
                _check_clouds(record.get("clouds", []), self.path)
                self._line_ticks.append(record)
            elif record.get("type") == "footer":
                self.footer = record
        self._segments = None
        self.tick_numbers = [record.get("tick") for record in self._line_ticks]

    def _open_members(self, data):
        self._data = data
        end = len(data)
        index_at = _trailer(data, end, b"KI")
        if index_at is None:
            raise ReplayError("%s was not finished: it does not end with the index trailer"
                              % self.path)
        index_end = end - TRAILER_BYTES
        bots_at = _trailer(data, index_end, b"KB")
        if bots_at is not None:
            if not index_at <= bots_at <= index_end - TRAILER_BYTES:
                raise ReplayError("%s: the bots' trailer points outside the file" % self.path)
            bots_end, index_end = index_end - TRAILER_BYTES, bots_at
        if not 0 < index_at < index_end:
            raise ReplayError("%s: the index trailer points outside the file" % self.path)
        index = list(_lines(_inflate(data, index_at, index_end, MAX_MEMBER_BYTES,
                                     "the replay's index"), "the index"))
        if len(index) != 2 or not all(isinstance(r, dict) for r in index) \
                or index[1].get("type") != "index":
            raise ReplayError("%s: the index member holds no footer and index" % self.path)
        self.footer, index = index
        segments = index.get("segments")
        if not isinstance(segments, list) or not segments \
                or len(segments) > len(data) // MIN_MEMBER_BYTES:
            raise ReplayError("%s: the index lists no segments it can hold" % self.path)
        header_end = segments[0].get("offset") if isinstance(segments[0], dict) else None
        if not _whole(header_end, MIN_MEMBER_BYTES, index_at):
            raise ReplayError("%s: the first segment's offset is not in the file" % self.path)
        header = list(_lines(_inflate(data, 0, header_end, MAX_HEADER_BYTES,
                                      "the replay's header"), "the header"))
        if len(header) != 1 or not isinstance(header[0], dict) \
                or header[0].get("type") != "header":
            raise ReplayError("%s is no replay: its first member holds no header" % self.path)
        self.header = header[0]
        self._check_header(2)
        self._check_segments(segments, header_end, index_at)
        self._segments = segments
        self.tick_numbers = [s["tick"] + i for s in segments for i in range(s["ticks"])]
        if bots_at is not None:
            self.bots = list(_lines(_inflate(data, bots_at, bots_end, MAX_MEMBER_BYTES,
                                             "the bots' member"), "the bots' member"))

    def _check_header(self, format_):
        if self.header.get("format") != format_:
            raise ReplayError("%s: replay format %r is not known to this reader (it reads "
                              "formats 1 and 2)" % (self.path, self.header.get("format")))
        if format_ == 2 and not _whole(self.header.get("keyframe_every"), 1, 100000):
            raise ReplayError("%s: the header's keyframe_every is not from 1 to 100000"
                              % self.path)

    def _check_segments(self, segments, start, end):
        started_from = self.header.get("from")
        at = start
        tick = started_from.get("tick", 0) if isinstance(started_from, dict) else 0
        for number, segment in enumerate(segments):
            where = "%s: segment %d" % (self.path, number)
            if not isinstance(segment, dict) or not all(
                    _whole(segment.get(k), 0, 1 << 62) for k in ("offset", "bytes", "tick",
                                                                  "ticks")):
                raise ReplayError("%s is not four whole numbers" % where)
            if segment["offset"] != at or segment["bytes"] < MIN_MEMBER_BYTES \
                    or segment["tick"] != tick \
                    or not 1 <= segment["ticks"] <= self.header["keyframe_every"]:
                raise ReplayError("%s does not follow the one before" % where)
            at += segment["bytes"]
            tick += segment["ticks"]
        if at != end:
            raise ReplayError("%s: the segments do not end where the index begins" % self.path)

    @property
    def players(self):
        """The header's players, in the order they joined."""
        return self.header.get("players", [])

    def ticks(self, first=None, last=None):
        """Every tick from `first` to `last` (by default all), in order, each
        as format 1 records it: {"type": "tick", "tick": N, "clouds": [...],
        "commands": [...], "events": [...]}, every cloud in id order."""
        if self._segments is None:
            for record in self._line_ticks:
                tick = record.get("tick")
                if (first is None or tick >= first) and (last is None or tick <= last):
                    yield record
            return
        for number, segment in enumerate(self._segments):
            if last is not None and segment["tick"] > last:
                return
            if first is not None and segment["tick"] + segment["ticks"] <= first:
                continue
            for record in self._segment_ticks(number, segment):
                if (first is None or record["tick"] >= first) and \
                        (last is None or record["tick"] <= last):
                    yield record

    def tick(self, number):
        """The record of tick `number`; ReplayError when the replay has none."""
        for record in self.ticks(number, number):
            return record
        raise ReplayError("%s holds no tick %d" % (self.path, number))

    def _segment_ticks(self, number, segment):
        where = "%s: segment %d" % (self.path, number)
        start = segment["offset"]
        text = _inflate(self._data, start, start + segment["bytes"], MAX_MEMBER_BYTES,
                        "segment %d (at byte %d)" % (number, start))
        clouds = {}
        tick = segment["tick"]
        made = 0
        for record in _lines(text, where):
            if made == segment["ticks"]:
                raise ReplayError("%s holds more ticks than its index says" % where)
            if not isinstance(record, dict) or record.get("tick") != tick + made:
                raise ReplayError("%s: tick %d is not where its index says" % (where,
                                                                               tick + made))
            if made == 0 and record.get("type") != "tick":
                raise ReplayError("%s does not open with a keyframe" % where)
            try:
                if made == 0:
                    clouds = {cloud["id"]: cloud for cloud in record["clouds"]}
                else:
                    _apply_delta(clouds, record)
                _check_clouds(clouds, where)
                ordered = [clouds[key] for key in sorted(clouds)]
            except (KeyError, TypeError, AttributeError, ValueError, OverflowError):
                raise ReplayError("%s: tick %d is damaged" % (where, tick + made)) from None
            made += 1
            yield {"type": "tick", "tick": record["tick"], "clouds": ordered,
                   "commands": record.get("commands", []), "events": record.get("events", [])}
        if made != segment["ticks"]:
            raise ReplayError("%s holds fewer ticks than its index says" % where)


def _apply_delta(clouds, delta):
    """The clouds of a tick from those of the tick before and its changes."""
    if delta.get("type") != "delta":
        raise ValueError("not a delta")
    for gone in delta.get("gone", []):
        clouds.pop(gone, None)
    moved = delta.get("moved", [])
    if len(moved) % 3:
        raise ValueError("moved is not in threes")
    for at in range(0, len(moved), 3):
        cloud_id, dx, dy = moved[at:at + 3]
        old = clouds[cloud_id]
        cloud = dict(old)
        # Whole hundredths before and after: the change is exact.
        cloud["x"] = (round(old["x"] * 100) + dx) / 100
        cloud["y"] = (round(old["y"] * 100) + dy) / 100
        clouds[cloud_id] = cloud
    for cloud in delta.get("changed", []):
        clouds[cloud["id"]] = cloud


def open_replay(path):
    """The replay at `path`; ReplayError when it is none or breaks a bound."""
    return Replay(_read_regular_file(path), path)
