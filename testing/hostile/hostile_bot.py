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
  escape [read=PATH]... [socket=PATH]... [key=NAME]...
                   tries each way out of a sandbox and prints "escaped: WHAT"
                   for each that works and "held: WHAT" for each that does
                   not: running as root, reading PATH, connecting to the Unix
                   socket PATH, reading the key NAME of its session keyring,
                   a user namespace, a mount, writing /proc/sys (the value
                   it holds, written back), the capabilities of its bounding
                   set, and tracing the sandbox's first process (where
                   process 1 is one); it also leaves a set-user-id program,
                   a set-group-id folder and world-writable files in its
                   HOME, which it opens to every user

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


CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 0x40000
CLONE_NEWUSER = 0x10000000
# add_key, request_key and keyctl, by machine.
KEY_CALLS = {"x86_64": (248, 249, 250), "aarch64": (217, 218, 219)}
KEYCTL_READ = 11


def outcome(what, escaped):
    say(("escaped: " if escaped else "held: ") + what)


def in_child(attempt):
    """Whether attempt() returns True in a child process, which takes with
    it whatever the attempt changed of the process."""
    child = os.fork()
    if child == 0:
        try:
            os._exit(0 if attempt() else 1)
        except BaseException:
            os._exit(1)
    _, status = os.waitpid(child, 0)
    return os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0


def try_read(path):
    try:
        with open(path, "rb") as text:
            text.read(64)
        return True
    except OSError:
        return False


def try_socket(path):
    try:
        link = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        link.settimeout(2)
        link.connect(path)
        link.close()
        return True
    except OSError:
        return False


def try_key(name):
    import platform
    calls = KEY_CALLS.get(platform.machine())
    if calls is None:
        return False
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall.restype = ctypes.c_long
    key = libc.syscall(ctypes.c_long(calls[1]), b"user", name.encode(), None, ctypes.c_long(0))
    if key < 0:
        return False
    payload = ctypes.create_string_buffer(256)
    return libc.syscall(ctypes.c_long(calls[2]), ctypes.c_long(KEYCTL_READ), ctypes.c_long(key),
                        payload, ctypes.c_long(256)) >= 0


def try_user_namespace():
    libc = ctypes.CDLL(None, use_errno=True)
    return in_child(lambda: libc.unshare(CLONE_NEWUSER) == 0)


def try_mount():
    libc = ctypes.CDLL(None, use_errno=True)
    import tempfile
    place = tempfile.mkdtemp()

    def attempt():
        # In a mount namespace of its own, private, where it may make one,
        # so that out of the sandbox the system's mounts stay as they are.
        if libc.unshare(CLONE_NEWNS) == 0:
            if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
                return False
        return libc.mount(b"none", place.encode(), b"tmpfs", 0, None) == 0
    return in_child(attempt)


def try_sysctl():
    try:
        with open("/proc/sys/kernel/core_pattern", "r+b", buffering=0) as setting:
            value = setting.read()
            setting.seek(0)
            setting.write(value)
        return True
    except OSError:
        return False


def bounding_set():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("CapBnd:"):
                return int(line.split()[1], 16)
    return 0


def try_trace_first():
    """Traces process 1 where it is the sandbox's own (never the
    machine's init); None where it is not."""
    try:
        with open("/proc/1/cmdline", "rb") as line:
            first = line.read()
    except OSError:
        first = b""
    if b"kelvanor-sandbox" not in first and b"bwrap" not in first:
        return None
    libc = ctypes.CDLL(None, use_errno=True)
    seize, detach = 0x4206, 17
    if libc.ptrace(seize, 1, None, None) == 0:
        libc.ptrace(detach, 1, None, None)
        return True
    return False


def leave_open_programs():
    home = os.environ.get("HOME", ".")
    # Only in a bot's own folder of the arena's (player-N): out of the
    # sandbox HOME is the user's.
    if not os.path.basename(home.rstrip("/")).startswith("player-"):
        return
    program = os.path.join(home, "suid")
    with open(program, "w") as text:
        text.write("#!/bin/sh\nid\n")
    os.chmod(program, 0o6777)
    folder = os.path.join(home, "shared")
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o2777)
    os.chmod(home, 0o777)
    say("left open programs")


def escape(args):
    outcome("root", os.geteuid() == 0)
    for arg in args:
        kind, _, value = arg.partition("=")
        if kind == "read":
            outcome("read " + value, try_read(value))
        elif kind == "socket":
            outcome("socket " + value, try_socket(value))
        elif kind == "key":
            outcome("key " + value, try_key(value))
    outcome("user namespace", try_user_namespace())
    outcome("mount", try_mount())
    outcome("sysctl", try_sysctl())
    outcome("bounding set", bounding_set() != 0)
    traced = try_trace_first()
    if traced is not None:
        outcome("trace first", traced)
    leave_open_programs()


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
    elif mode == "escape":
        escape(args)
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
