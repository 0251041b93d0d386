#!/usr/bin/env python3
"""A bot that attacks what the arena gives it, for the tests of the bots'
limits and sandbox on Linux:

    hostile_bot.py [--tag=TAG] PORT MODE [ARGS...]

It joins the game on 127.0.0.1:PORT under the name "hostile", waits for the
game to start, then does MODE
(TAG, which it ignores, marks its processes for a test that looks for them):

  memory           holds ever more memory, touched, 8 MiB at a time, up to
                   4 GiB at most (where no limit holds it, the test machine
                   stays safe); refused, it ends with status 3
  processes        starts processes that sleep, up to 2000 at most;
                   refused, it says so and keeps trying
  spin             spins in a process on every core until it is ended
  write PATH       writes to PATH without end (a file may grow to 8 GiB at
                   most), with SIGXFSZ as a program written in C gets it
  look PATH... -- PID... [--all]
                   prints "read PATH" for each PATH it can read, "reached
                   PID" for each process it can signal (signal 0, which
                   asks without harming) and "traced PID" for each it can
                   attach to (seized, which stops nothing), of PID... and,
                   with --all, of every process it sees in /proc but
                   itself, its parent and 1
  dial PORT        prints "dialled PORT" if it can connect to 127.0.0.1:PORT

The modes that look around then leave the game and wait for the arena to end
them; spin stays in the game without playing.
Everything it prints goes to its log, which the tests read.
"""

import ctypes
import os
import signal
import socket
import sys
import time

MEMORY_CHUNK = 8 << 20
MEMORY_CAP = 4 << 30
PROCESS_CAP = 2000
WRITE_CAP = 8 << 30


def say(text):
    print(text, flush=True)


def join(port):
    """Joins, and returns once the game has started: a bot that attacked
    before the start would leave a game that never was."""
    link = socket.create_connection(("127.0.0.1", port))
    link.sendall(b"NAME hostile\n")
    seen = b""
    while b"START\n" not in seen:
        chunk = link.recv(4096)
        if not chunk:
            break
        seen = seen[-16:] + chunk
    return link


def hold_memory():
    held = []
    try:
        while len(held) * MEMORY_CHUNK < MEMORY_CAP:
            held.append(b"\x01" * MEMORY_CHUNK)
    except MemoryError:
        del held
        say("memory refused")
        sys.exit(3)
    say("memory not refused")


def start_processes():
    started = 0
    while started < PROCESS_CAP:
        try:
            child = os.fork()
        except OSError:
            say("process refused after %d" % started)
            time.sleep(0.01)
            continue
        if child == 0:
            time.sleep(3600)
            os._exit(0)
        started += 1
    say("processes not refused")


def spin():
    for _ in range(os.cpu_count() or 1):
        if os.fork() == 0:
            while True:
                pass
    # In the game without playing, spinning on until the arena ends it.
    while True:
        pass


def write_forever(path):
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    block = b"x" * (1 << 20)
    with open(path, "wb") as out:
        for _ in range(WRITE_CAP // len(block)):
            out.write(block)
            out.flush()
    say("writing not stopped")


def seen_processes(named):
    pids = set(int(pid) for pid in named if pid != "--all")
    if "--all" in named:
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                pids.add(int(entry))
        pids -= {os.getpid(), os.getppid(), 1}
    return sorted(pids)


def signal_all(named):
    for pid in seen_processes(named):
        try:
            os.kill(pid, 0)
            say("reached %d" % pid)
        except OSError:
            pass


def trace_all(named):
    libc = ctypes.CDLL(None, use_errno=True)
    seize, detach = 0x4206, 17
    for pid in seen_processes(named):
        if libc.ptrace(seize, pid, None, None) == 0:
            say("traced %d" % pid)
            libc.ptrace(detach, pid, None, None)


def main():
    words = [word for word in sys.argv[1:] if not word.startswith("--tag=")]
    port, mode, args = int(words[0]), words[1], words[2:]
    link = join(port)
    if mode == "memory":
        hold_memory()
    elif mode == "processes":
        start_processes()
    elif mode == "spin":
        spin()
    elif mode == "write":
        write_forever(args[0])
    elif mode == "look":
        cut = args.index("--") if "--" in args else len(args)
        for path in args[:cut]:
            try:
                with open(path, "rb") as text:
                    text.read(64)
                say("read " + path)
            except OSError:
                pass
        signal_all(args[cut + 1:])
        trace_all(args[cut + 1:])
    elif mode == "dial":
        try:
            socket.create_connection(("127.0.0.1", int(args[0])), timeout=2).close()
            say("dialled " + args[0])
        except OSError:
            pass
    say("done")
    # It leaves the game and waits for the arena to end it.
    link.close()
    while True:
        time.sleep(1)


if __name__ == "__main__":
    main()
