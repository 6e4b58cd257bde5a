#!/usr/bin/env python3
"""A relabel run stopped at the instant of any of its writes leaves no torn or
lost shortcut, every tool keeps a shortcut, and the next run finishes the job.

Runs inside tests/support/sandbox.sh (WINEPREFIX, HOME and a wineserver of
its own):

    sandbox.sh python3 tests/shortcuts/stop_at_every_write.py BUILD/bin [FIRST [LAST]]

FIRST and LAST limit the instants to a range (for a look at one of them).

1. The start: the sample installation switched to German, then repaired
   (parlox-sample repair: its English shortcuts put back beside the German
   ones). From there an unbroken `Parlox.exe fr` re-targets and renames one
   shortcut per tool and edition and removes the other, a plain copy of it.
   It is watched from the Linux side with inotify over the three managed
   folders: the events it causes there (creations, writes, closes after
   writing, attribute changes, renames, removals) and the bytes it leaves in
   every file. A second unbroken run from the same start must cause the same
   events and leave the same bytes.
2. The same run by parlox-stop.exe, Parlox.exe built from the same sources
   with its writes counted (tests/shortcuts/StopAfterWrite.cpp: a file made
   in a managed folder, bytes written to it, its attributes, times or access
   list set, a rename or removal by handle, a close after writing, a
   registry store), unbroken from the same start, with a line in a trace
   file after each write: it must cause the very events of Parlox.exe, and
   the trace tells which events each write caused.
3. For every k, from the same start (the managed folders put back from the
   Linux side, the stored language through parlox-sample; the prefix is booted
   once), the run is stopped right after its k-th event in one of three ways:
   - where the event is the last one of a write (most of them), the test
     build ends itself (TerminateProcess) as that write returns, and the
     session goes on: no new one is booted;
   - where the event is the first of a write's two and the program causes
     the second itself (a file made, then marked hidden; a file's times,
     then its attributes), `Parlox.exe fr` is killed on that event, the
     session kept;
   - one instant of each kind of write (nine, spread over the folders) is
     stopped the real way, as a power cut would: on the k-th event of
     `Parlox.exe fr` the prefix's wineserver is frozen (SIGSTOP, so that it
     carries out no request it has already been sent), the program killed
     and then the wineserver killed, and a fresh wineserver started (the
     rest of the killed one's session ended).
   Each registry store, which causes no event in the folders, is an instant
   of its own, stopped by the test build. The watcher runs with a real-time
   priority on the CPU the program and the wineserver are bound to, so that
   a kill comes as the system call that caused the event returns; its events
   show that every stop came there. Then what the stop left is judged:
   - every shortcut the run keeps is there exactly once, under its old name
     or its new one, holding exactly its old bytes or exactly the bytes the
     unbroken run gave it, not hidden, and as long as the shell link format
     says it is; a plain copy the run removes is there with its old bytes, or
     gone only once the shortcut kept in its place has its new name and
     bytes (a stop between the two leaves both, never none); the shortcuts
     nobody manages are untouched; nothing else is there but at most one
     temporary file `~parlox-<process>-<n>.tmp`;
   - every shortcut loads (parlox-sample show) and starts what its bytes
     say, and every tool of each bitness and every edition that had a
     shortcut in a folder still has one there;
   - `Parlox.exe /check fr` (started by parlox-sample, which reads its
     whole status) announces exactly the steps left: the re-targets,
     renames and removals not yet done, and where the session kept what the
     stopped run stored, a store in each registry view not yet stored. A
     temporary file just left is young: the check leaves it alone as one
     that may be a run's under way;
   - the temporary file is then aged an hour from the Linux side, and a
     second `Parlox.exe fr` (its whole status read the same way) carries out
     exactly those steps, logs the leftover as "removed: ...: left by a
     stopped run", and ends with the names and bytes of the unbroken run and
     no temporary file.
   Instants run at once, one for each of up to two CPUs, each in a
   prefix of its own (the others copies made once, each with its own
   unbroken run: the shell records its target folders' creation times,
   which a copy does not keep) with a wineserver of its own, their stopped
   runs bound to a CPU each; the watcher of each, at real-time priority,
   takes the CPU before anything else on it when its event comes. (Two per
   CPU took longer and a quarter more CPU time: Wine's processes compete
   for the same CPU rather than wait.)
The test fails on any fault, or when fewer than 90% of the instants were hit
exactly (a run that ended before its k-th event, or a stop that came only
after a later write, is told and counted as missed), or when no instant
left a shortcut re-targeted but not renamed, a copy beside its finished
kept shortcut, or a temporary file.
"""

import ctypes
import json
import ctypes.util
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from collections import Counter

BIN = None
HIT_SHARE = 0.9    # at least this share of the instants must be hit exactly
HANG_GUARD = 120   # seconds after which a program or a wait counts as hung (a fault, never a result)

START_MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Veltrano"
# The managed folders: label (as parlox-sample show names them), Windows path.
FOLDERS = [
    ("TessaroCAD64", START_MENU + "\\TessaroCAD64"),
    ("TessaroCAD", START_MENU + "\\TessaroCAD"),
    ("Desktop", r"C:\users\Public\Desktop"),
]
LOG_FOLDER = r"C:\stop"
# Parlox and its satellites, copied into the prefix: a path without blanks
# for the command lines parlox-sample runs, wherever the build is.
PARLOX = r"C:\stop\bin\Parlox.exe"
# The same program built with its writes counted (tests/shortcuts/
# StopAfterWrite.cpp): it ends itself with STOPPED_STATUS right after its
# k-th write (PARLOX_STOP_AFTER_WRITE=k), and with PARLOX_WRITE_TRACE=FILE
# appends one line per write to FILE, in TRACE_FOLDER, which the watcher
# watches too: the writes' file events lie between those lines.
STOP_PROGRAM = r"C:\stop\bin\parlox-stop.exe"
STOPPED_STATUS = 250
TRACE_FOLDER = r"C:\stop\trace"
# The start: the sample switched to German, then repaired (its English
# shortcuts back beside the German ones). The run under test switches to
# French: it re-targets and renames one shortcut per tool and removes the
# other, a plain copy of it.
FIRST_LANGUAGE, LANGUAGE = "de", "fr"
AGE = 3600  # seconds a leftover is aged by: well past the run's 15 minutes
LEFTOVER = re.compile(r"~parlox-\d+-\d+\.tmp\Z", re.IGNORECASE)


def copy_parlox():
    """Parlox and its satellites into the prefix, and the logs' folder."""
    os.makedirs(unix_path(LOG_FOLDER), exist_ok=True)
    os.makedirs(os.path.dirname(unix_path(PARLOX)), exist_ok=True)
    for name in os.listdir(BIN):
        if name in ("Parlox.exe", "parlox-stop.exe") or re.fullmatch(r"Tonix_\w+\.dll", name):
            shutil.copy2(os.path.join(BIN, name), os.path.dirname(unix_path(PARLOX)))


def unix_path(windows_path):
    assert windows_path[:3].upper() == "C:\\"
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", *windows_path[3:].split("\\"))


def plain_environment():
    """English user locale, UTF-8 file names (see tests/ui/dialog_tests.py)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANGUAGE"}
    env["LANG"] = "C.UTF-8"
    return env


def wine(*args):
    """Runs a Windows program to its end: (status, output). The output goes
    through a file: Wine's background processes would hold a pipe open."""
    with tempfile.TemporaryFile() as out:
        status = subprocess.run(["wine", *args], env=plain_environment(), stdout=out, stderr=subprocess.STDOUT,
                                timeout=HANG_GUARD).returncode
        out.seek(0)
        return status, out.read().decode("utf-8", "replace")


def run_sample(*commands):
    """parlox-sample.exe COMMANDS: (status, output). The first program of a
    session that a killed wineserver ended now and then fails to start at
    all (status 1, not a word of output) while the new session comes up;
    parlox-sample is then started again. It always says something when it
    runs, so nothing of what it reports is hidden by this."""
    for _ in range(3):
        status, out = wine(os.path.join(BIN, "parlox-sample.exe"), *commands)
        if status == 0 or out.strip():
            break
    return status, out




# --- the prefix's wineserver ---------------------------------------------------

def server_dir_name():
    """The name of the wineserver's folder for this prefix (its working folder):
    server-<device>-<inode> of the prefix."""
    st = os.stat(os.environ["WINEPREFIX"])
    return f"server-{st.st_dev:x}-{st.st_ino:x}"


def find_server():
    """The process id of this prefix's wineserver, or None."""
    wanted = server_dir_name()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
            if b"(wineserver" not in stat or stat[stat.rindex(b")") + 2:][:1] == b"Z":
                continue
            if os.path.basename(os.readlink(f"/proc/{entry}/cwd")) == wanted:
                found.append(int(entry))
        except OSError:
            continue
    if len(found) > 1:
        raise AssertionError(f"more than one wineserver for this prefix: {found}")
    return found[0] if found else None


def start_server():
    """A fresh persistent wineserver for the prefix (a warm one makes each
    program start quickly). `wineserver -p` returns before the server it
    starts has settled in its folder: find_server may not see it yet."""
    subprocess.run(["wineserver", "-p"], env=plain_environment(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=HANG_GUARD)


def running_server():
    """This prefix's wineserver, once it has settled."""
    deadline = time.monotonic() + HANG_GUARD
    while True:
        pid = find_server()
        if pid is not None:
            return pid
        if time.monotonic() > deadline:
            raise AssertionError("no wineserver for the prefix")
        time.sleep(0.01)


def restart_server_saving_registry():
    """The wineserver keeps the registry in memory and writes it out now and
    then and when it ends: a killed one takes every change since with it.
    `wineserver -k` ends it with the registry written."""
    pid = running_server()
    subprocess.run(["wineserver", "-k"], env=plain_environment(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=HANG_GUARD)
    wait_gone(pid)
    start_server()


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def wine_processes():
    """{process id: name} of the live Wine processes of this prefix (their
    names end in ".exe"; the wineserver's does not)."""
    found = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        name = process_name(entry)
        if not name or not name.lower().endswith(".exe"):
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            with open(f"/proc/{entry}/stat", "rb") as f:
                zombie = f.read().rsplit(b")", 1)[1][1:2] == b"Z"
        except OSError:
            continue
        if not zombie and b"WINEPREFIX=" + os.environ["WINEPREFIX"].encode() in environment:
            found[int(entry)] = name
    return found


def end_session():
    """Ends what is left of a session whose wineserver was killed: its
    services, devices and explorer do not end by themselves (each thread
    waits on a pipe it holds the other end of). Returns their names."""
    left = wine_processes()
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for pid in left:
        wait_gone(pid)
    return sorted(left.values())


def wait_gone(pid):
    """Waits until process `pid` has ended (a zombie has ended too)."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    try:
        if not select.select([fd], [], [], HANG_GUARD)[0]:
            raise AssertionError(f"process {pid} did not end after SIGKILL")
    finally:
        os.close(fd)


# --- scheduling: the stop comes right after the event's system call ------------

class Schedule:
    """Binds the stopped run's program and wineserver to one CPU, and gives the
    watcher, while it waits for the k-th event, a real-time priority on that
    CPU: the system call that queues the event wakes the watcher, which takes
    the CPU as that call returns, and sends its signals before the program or
    the wineserver runs on. Without the right to a real-time priority the
    program and the wineserver run at idle priority instead, which gives the
    watcher the CPU as well, only less surely."""

    def __init__(self, cpu=None):
        self.cpu = max(os.sched_getaffinity(0)) if cpu is None else cpu
        self.all_cpus = os.sched_getaffinity(0)
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
            os.sched_setscheduler(0, os.SCHED_OTHER, os.sched_param(0))
            self.realtime = True
        except PermissionError:
            self.realtime = False

    def describe(self):
        return (f"watcher at real-time priority on CPU {self.cpu}" if self.realtime
                else f"no real-time priority here: program and wineserver at idle priority on CPU {self.cpu}")

    def child_setup(self):
        """In the program's process before it starts: bound to the CPU, at
        normal (or idle) priority."""
        os.sched_setaffinity(0, {self.cpu})
        os.sched_setscheduler(0, os.SCHED_OTHER if self.realtime else os.SCHED_IDLE, os.sched_param(0))

    def bind_server(self, pid):
        for task in os.listdir(f"/proc/{pid}/task"):
            os.sched_setaffinity(int(task), {self.cpu})
            if not self.realtime:
                os.sched_setscheduler(int(task), os.SCHED_IDLE, os.sched_param(0))

    def release_server(self, pid):
        for task in os.listdir(f"/proc/{pid}/task"):
            os.sched_setaffinity(int(task), self.all_cpus)
            if not self.realtime:
                os.sched_setscheduler(int(task), os.SCHED_OTHER, os.sched_param(0))

    def __enter__(self):
        os.sched_setaffinity(0, {self.cpu})
        if self.realtime:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
        return self

    def __exit__(self, *exc):
        if self.realtime:
            os.sched_setscheduler(0, os.SCHED_OTHER, os.sched_param(0))
        os.sched_setaffinity(0, self.all_cpus)


# --- inotify -------------------------------------------------------------------

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE = 0x2, 0x4, 0x8
IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x40, 0x80, 0x100, 0x200
EVENT_NAMES = {IN_CREATE: "create", IN_MODIFY: "modify", IN_CLOSE_WRITE: "close-write", IN_ATTRIB: "attrib",
               IN_MOVED_FROM: "moved-from", IN_MOVED_TO: "moved-to", IN_DELETE: "delete"}
WATCHED = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE


class Event:
    def __init__(self, label, mask, cookie, name):
        self.label, self.mask, self.cookie, self.name = label, mask, cookie, name

    def kind(self):
        return "|".join(text for bit, text in EVENT_NAMES.items() if self.mask & bit) or hex(self.mask)

    def key(self):
        """The event with the process id taken out of temporary names, so that
        two runs compare."""
        return self.label, self.mask, re.sub(r"^~parlox-\d+-", "~parlox-*-", self.name)

    def __str__(self):
        return f"{self.kind()} {self.label}\\{self.name}"


class Watch:
    """inotify over the managed folders."""

    def __init__(self, trace=False):
        self.fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.labels = {}
        for label, folder in FOLDERS:
            wd = libc.inotify_add_watch(self.fd, unix_path(folder).encode(), WATCHED)
            if wd < 0:
                raise OSError(ctypes.get_errno(), f"inotify_add_watch {folder}")
            self.labels[wd] = label
        if trace:
            os.makedirs(unix_path(TRACE_FOLDER), exist_ok=True)
            wd = libc.inotify_add_watch(self.fd, unix_path(TRACE_FOLDER).encode(), IN_CLOSE_WRITE)
            if wd < 0:
                raise OSError(ctypes.get_errno(), f"inotify_add_watch {TRACE_FOLDER}")
            self.labels[wd] = "trace"

    def read(self):
        """The events queued now (none when there are none)."""
        try:
            data = os.read(self.fd, 1 << 16)
        except BlockingIOError:
            return []
        events, at = [], 0
        while at < len(data):
            wd, mask, cookie, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode("utf-8", "surrogateescape")
            at += 16 + length
            events.append(Event(self.labels.get(wd, "?"), mask, cookie, name))
        return events

    def close(self):
        os.close(self.fd)


# --- the managed folders, as the Linux side sees them --------------------------

class File:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.mode = os.stat(path).st_mode
        self.xattrs = {name: os.getxattr(path, name) for name in os.listxattr(path)}

    def hidden(self):
        """Wine keeps DOS attributes beyond the Unix mode as "user.DOSATTRIB"."""
        value = self.xattrs.get("user.DOSATTRIB")
        try:
            return value is not None and int(value.split(b"\0")[0], 0) & 0x2 != 0
        except ValueError:
            return False

    def __eq__(self, other):
        return (self.data, self.mode, self.xattrs) == (other.data, other.mode, other.xattrs)


def snapshot():
    """{label: {name: File}} of the three folders."""
    state = {}
    for label, folder in FOLDERS:
        path = unix_path(folder)
        state[label] = {name: File(os.path.join(path, name)) for name in os.listdir(path)}
    return state


def differences(state, wanted):
    """How `state` differs from `wanted`, file by file."""
    found = []
    for label in wanted:
        for name in sorted(set(state[label]) | set(wanted[label])):
            have, want = state[label].get(name), wanted[label].get(name)
            if have is None or want is None:
                found.append(f"{label}\\{name} {'missing' if have is None else 'in excess'}")
            elif have != want:
                what = [text for text, differs in (("bytes", have.data != want.data), ("mode", have.mode != want.mode),
                                                   ("attributes", have.xattrs != want.xattrs)) if differs]
                found.append(f"{label}\\{name}: other {', '.join(what)} ({len(have.data)} bytes, mode "
                             f"{have.mode:o}, {have.xattrs}; wanted {len(want.data)} bytes, mode {want.mode:o}, "
                             f"{want.xattrs})")
    return found


def keep_copy(into):
    """Copies the three folders into `into` (bytes, mode, times, attributes)."""
    for label, folder in FOLDERS:
        shutil.copytree(unix_path(folder), os.path.join(into, label))


def restore(copy):
    """Puts the folders back as `copy` holds them, from the Linux side."""
    for label, folder in FOLDERS:
        path = unix_path(folder)
        for name in os.listdir(path):
            os.unlink(os.path.join(path, name))
        for name in os.listdir(os.path.join(copy, label)):
            shutil.copy2(os.path.join(copy, label, name), os.path.join(path, name))


# --- the shell link format -----------------------------------------------------

SHELL_LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


class Malformed(Exception):
    pass


def link_end(data):
    """Where a shell link file ends by its own structure: the 0x4C-byte header,
    the item id list (LinkFlags bit 0: a 16-bit size, then the list), the link
    info (bit 1: its 32-bit size counts itself), the strings of bits 2 to 6
    (each a 16-bit count of characters, UTF-16 as bit 7 says), then extra data
    blocks (a 32-bit size each) up to the terminal block, a 32-bit value below 4."""
    def need(at, size):
        if at + size > len(data):
            raise Malformed(f"cut: {len(data)} bytes, the structure needs {at + size}")

    def u16(at):
        need(at, 2)
        return struct.unpack_from("<H", data, at)[0]

    def u32(at):
        need(at, 4)
        return struct.unpack_from("<I", data, at)[0]

    if u32(0) != 0x4C or data[4:20] != SHELL_LINK_CLSID:
        raise Malformed("no shell link header")
    flags = u32(0x14)
    if not flags & 0x80:
        raise Malformed("strings not in UTF-16 (LinkFlags bit 7 clear)")
    at = 0x4C
    if flags & 0x1:
        at += 2 + u16(at)
    if flags & 0x2:
        size = u32(at)
        if size < 4:
            raise Malformed(f"link info of {size} bytes")
        at += size
    for bit in range(2, 7):
        if flags & (1 << bit):
            at += 2 + 2 * u16(at)
    while True:
        size = u32(at)
        if size < 4:
            return at + 4
        at += size


def link_fault(data):
    """None for a whole shell link file; what is wrong otherwise."""
    try:
        end = link_end(data)
    except Malformed as e:
        return str(e)
    if end != len(data):
        return f"{len(data)} bytes, the structure ends at {end}: a stale tail"
    return None


# --- Parlox's log ----------------------------------------------------------------

def log_texts(windows_path):
    """The texts of a log's lines, without the time, computer and process."""
    path = unix_path(windows_path)
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        text = f.read().decode("utf-8-sig")
    return [line.split(" ", 3)[3] for line in text.replace("\r", "").split("\n") if line.count(" ") >= 3]


def folder_of(windows_path):
    """(label, name) of a path inside a managed folder."""
    for label, folder in FOLDERS:
        if windows_path.lower().startswith(folder.lower() + "\\") and "\\" not in windows_path[len(folder) + 1:]:
            return label, windows_path[len(folder) + 1:]
    raise AssertionError(f"a path outside the managed folders: {windows_path}")


def windows_path(label, name):
    return dict(FOLDERS)[label] + "\\" + name


STEP_LINE = re.compile(r"(would )?(remove|removed|re-target|re-targeted|rename|renamed): (.*)\Z")
STEP_VERBS = {"remove": "removed", "re-target": "re-targeted", "rename": "renamed"}


def step_mismatch(got, wanted):
    """The steps in `got` beyond `wanted` and those it lacks."""
    extra, lacking = Counter(got), Counter(wanted)
    extra.subtract(wanted)
    lacking.subtract(got)
    return "; ".join([f"also \"{step}\"" for step, n in extra.items() if n > 0] +
                     [f"lacks \"{step}\"" for step, n in lacking.items() if n > 0])


def steps(texts):
    """The changes a log tells (a run's, or a check's in a run's words)."""
    found = []
    for text in texts:
        match = STEP_LINE.match(text)
        if match:
            verb, what = match.group(2), match.group(3)
            if verb == "remove":
                # A check adds what the copy is; the run told it on its "removing:" line.
                what = what.split("; target \"", 1)[0]
            found.append(f"{STEP_VERBS.get(verb, verb)}: {what}")
    return sorted(found)


# --- the unbroken run --------------------------------------------------------------

class Shortcut:
    """One managed shortcut: its names and bytes before and after the unbroken
    run, and the steps that run took on it."""

    def __init__(self, label, old_name):
        self.label, self.old_name, self.new_name = label, old_name, old_name
        self.retarget = None  # "old target -> new target" as the log tells it
        self.copy_of = None   # a plain copy removed: the name of the shortcut kept in its place


def parse_reference_log(texts):
    """{(label, old name): Shortcut} from the unbroken run's log."""
    shortcuts = {}
    renamed_from = {}  # (label, current name) -> old name
    for text in texts:
        if text.startswith("re-targeted: "):
            path, change = text[len("re-targeted: "):].split(".lnk: ", 1)
            label, name = folder_of(path + ".lnk")
            old = renamed_from.get((label, name), name)
            shortcuts.setdefault((label, old), Shortcut(label, old)).retarget = change
        elif text.startswith("renamed: "):
            path, new_name = text[len("renamed: "):].split(".lnk -> ", 1)
            label, name = folder_of(path + ".lnk")
            old = renamed_from.pop((label, name), name)
            shortcuts.setdefault((label, old), Shortcut(label, old)).new_name = new_name
            renamed_from[(label, new_name)] = old
        elif text.startswith("removed: ") and ": a plain copy of " in text:
            path, kept = text[len("removed: "):].split(": a plain copy of ", 1)
            label, name = folder_of(path)
            shortcuts.setdefault((label, name), Shortcut(label, name)).copy_of = kept
    return shortcuts


def show():
    """{(label, name): "target arguments" or None} as parlox-sample show lists them."""
    status, out = run_sample("show")
    if status != 0:
        raise AssertionError(f"parlox-sample show ended with {status}: {out}")
    listed = {}
    for line in out.splitlines():
        if not line.startswith("  "):
            continue
        entry, _, target = line.strip().partition(" -> ")
        label, _, name = entry.partition("\\")
        listed[(label, name)] = target or None
    return listed


class Run:
    """One watched `Parlox.exe fr`, stopped from outside at its k-th event (k
    None: never): with its session (`session`), or the program alone killed
    and the session kept. `stop_after`: the test build instead, which ends
    itself right after its write of that number; `trace`: the test build,
    unbroken, its writes traced (`writes`)."""

    def __init__(self, schedule, k=None, log=LOG_FOLDER + r"\run.log", stop_after=None, trace=False, session=True):
        self.events = []        # before the stop
        self.after_stop = []    # queued by the time the program and the wineserver were gone
        self.stopped = False
        self.killed = None      # the name of the process killed (wine runs the program in its own process)
        self.left_running = []  # Wine processes of the prefix after the stop, ended by end_session
        self.status = None
        self.writes = []        # trace: (number, kind, [the events of that write])
        self.trace_fault = None  # trace: how the trace and the events disagree
        if os.path.exists(unix_path(log)):
            os.unlink(unix_path(log))
        environment = plain_environment()
        if stop_after is not None:
            environment["PARLOX_STOP_AFTER_WRITE"] = str(stop_after)
        if trace:
            trace_file = TRACE_FOLDER + r"\writes.txt"
            if os.path.exists(unix_path(trace_file)):
                os.unlink(unix_path(trace_file))
            environment["PARLOX_WRITE_TRACE"] = trace_file
        server = running_server()
        schedule.bind_server(server)
        watch = Watch(trace)
        program = None
        try:
            with schedule:
                program = subprocess.Popen(["wine", STOP_PROGRAM if stop_after is not None or trace else PARLOX,
                                            f"/log:{log}", LANGUAGE], env=environment,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           preexec_fn=schedule.child_setup)
                self.watch(watch, program, server, k, session)
            if self.stopped and session:
                program.wait()
                wait_gone(server)
                self.left_running = end_session()
                self.after_stop += watch.read()
            elif self.stopped:
                program.wait()
                schedule.release_server(server)
                self.after_stop += watch.read()
            else:
                self.status = program.wait(timeout=HANG_GUARD)
                self.events += watch.read()
                schedule.release_server(server)
        finally:
            watch.close()
            if program is not None and program.poll() is None:
                program.kill()
                program.wait()
        if trace:
            self.take_trace(trace_file)

    def take_trace(self, trace_file):
        """Splits the events at the trace's lines: each write's own events."""
        with open(unix_path(trace_file)) as f:
            lines = f.read().split()
        told = list(zip(lines[0::2], lines[1::2]))
        events, group = [], []
        for event in self.events:
            if event.label != "trace":
                events.append(event)
                group.append(event)
                continue
            if len(self.writes) == len(told):
                self.trace_fault = "more trace events than traced writes"
                break
            number, kind = told[len(self.writes)]
            self.writes.append((int(number), kind, group))
            group = []
        if group or len(self.writes) != len(told):
            self.trace_fault = (f"{len(told)} traced writes, {len(self.writes)} trace events, "
                                f"{len(group)} event(s) after the last write: {', '.join(map(str, group))}")
        self.events = events

    def watch(self, watch, program, server, k, session):
        """Reads the events until the k-th, then stops the run: the wineserver
        frozen first (it must not carry out a request the program has sent
        already), the program killed, then the wineserver killed; without
        `session` the program alone is killed."""
        ended = os.pidfd_open(program.pid)
        try:
            while True:
                ready = select.select([watch.fd, ended], [], [], HANG_GUARD)[0]
                if not ready:
                    raise AssertionError(f"Parlox.exe de neither wrote nor ended ({len(self.events)} events)")
                batch = watch.read()
                for at, event in enumerate(batch):
                    self.events.append(event)
                    if len(self.events) == k and not session:
                        program.kill()
                        self.killed = process_name(program.pid)  # not reaped yet
                        self.stopped = True
                        self.after_stop = batch[at + 1:]
                        return
                    if len(self.events) == k:
                        os.kill(server, signal.SIGSTOP)
                        program.kill()
                        os.kill(server, signal.SIGKILL)
                        self.killed = process_name(program.pid)  # not reaped yet
                        self.stopped = True
                        self.after_stop = batch[at + 1:]
                        return
                if ended in ready and not batch:
                    return
        finally:
            os.close(ended)

    def overshoot(self):
        """Events after the k-th that came from steps past it: neither the other
        half of the rename that was the k-th event, nor a close after writing
        (which the end of the killed program causes as well)."""
        cookies = {e.cookie for e in self.events if e.mask & IN_MOVED_FROM}
        return [e for e in self.after_stop
                if not (e.mask & IN_MOVED_TO and e.cookie in cookies) and e.mask != IN_CLOSE_WRITE]


# --- judging what a stop left ----------------------------------------------------

class Judge:
    """What a stop may leave, from the sample (`old`), the unbroken run's result
    (`new`), the shortcuts that run changed, and what parlox-sample show
    listed as each shortcut's target before and after it."""

    def __init__(self, old, new, shortcuts, old_targets, new_targets, stores=()):
        self.old, self.new, self.shortcuts = old, new, shortcuts
        self.stores = list(stores)  # (view, code it held) in the order the run stores them
        self.old_targets, self.new_targets = old_targets, new_targets
        self.managed_names = {(label, name) for (label, old_name), item in shortcuts.items()
                              for name in (old_name, item.new_name)}
        self.tools = set(filter(None, (tool_key(l, n, t) for (l, n), t in old_targets.items())))

    def state_faults(self, state):
        """What is wrong with the folders as a stop left them, and the steps a
        run still has to take there, in the words of a run's log."""
        faults, todo = [], []
        for (label, old_name), item in self.shortcuts.items():
            if item.copy_of is not None:
                # A plain copy: there as it was, or gone once the shortcut
                # kept in its place is whole and in place.
                kept = self.new[label].get(item.copy_of)
                if old_name in state[label]:
                    if state[label][old_name].data != self.old[label][old_name].data:
                        faults.append(f"{label}\\{old_name}: a copy to remove, changed")
                    todo.append(f"removed: {windows_path(label, old_name)}: a plain copy of {item.copy_of}")
                elif kept is None or item.copy_of not in state[label] or \
                        state[label][item.copy_of].data != kept.data:
                    faults.append(f"{label}\\{old_name}: lost: a plain copy gone before {item.copy_of} was "
                                  f"whole and in place")
                continue
            names = [n for n in dict.fromkeys((old_name, item.new_name)) if n in state[label]]
            if len(names) != 1:
                faults.append(f"{label}\\{old_name}: {'there twice' if names else 'lost'}"
                              f" (old name or new name \"{item.new_name}\")")
                continue
            name = names[0]
            held = state[label][name]
            if held.data == self.old[label][old_name].data:
                if item.retarget:
                    todo.append(f"re-targeted: {windows_path(label, name)}: {item.retarget}")
            elif held.data != self.new[label][item.new_name].data:
                faults.append(f"{label}\\{name}: holds neither its old bytes nor the unbroken run's "
                              f"({len(held.data)} bytes)")
            if name == old_name and item.new_name != old_name:
                todo.append(f"renamed: {windows_path(label, name)} -> {item.new_name}")
        leftovers = 0
        for label in state:
            for name, held in state[label].items():
                if LEFTOVER.match(name):
                    leftovers += 1
                    todo.append(f"removed: {windows_path(label, name)}: left by a stopped run")
                    continue
                if name.lower().endswith(".lnk"):
                    fault = link_fault(held.data)
                    if fault:
                        faults.append(f"{label}\\{name}: torn: {fault}")
                    if held.hidden():
                        faults.append(f"{label}\\{name}: left hidden")
                if (label, name) in self.managed_names:
                    continue
                if name not in self.old[label]:
                    faults.append(f"{label}\\{name}: a file no run leaves there")
                elif held.data != self.old[label][name].data:
                    faults.append(f"{label}\\{name}: changed, although no run changes it")
        if leftovers > 1:
            faults.append(f"{leftovers} temporary files: one write at a time leaves one at most")
        for label in self.old:
            for name in self.old[label]:
                if (label, name) not in self.managed_names and name not in state[label]:
                    faults.append(f"{label}\\{name}: gone, although no run changes it")
        return faults, sorted(todo)

    def coverage_faults(self, listed):
        """Every tool of every bitness, and every edition, that had a shortcut
        in a folder before the run still has one there, whatever its name."""
        have = Counter(filter(None, (tool_key(l, n, t) for (l, n), t in listed.items())))
        return [f"{label}: no shortcut left for {what} ({bits}-bit)"
                for label, bits, what in sorted(self.tools) if not have[(label, bits, what)]]

    def load_faults(self, state, listed):
        """Every shortcut loads and starts what its bytes say."""
        faults = []
        renamed = {(l, s.new_name): o for (l, o), s in self.shortcuts.items()}
        for label in state:
            for name, held in state[label].items():
                if not name.lower().endswith(".lnk"):
                    continue
                target = listed.get((label, name), "(not listed)")
                old_name = renamed.get((label, name), name)
                item = self.shortcuts.get((label, old_name))
                new_name = item.new_name if item else name
                new_file = self.new[label].get(new_name)
                if new_file is not None and held.data == new_file.data:
                    wanted = self.new_targets.get((label, new_name))
                else:
                    wanted = self.old_targets.get((label, old_name))
                if target != wanted:
                    faults.append(f"{label}\\{name}: loads as \"{target}\", its bytes say \"{wanted}\"")
        return faults


def tool_key(label, name, target):
    """(folder, bitness, what it starts) of a shortcut: the program's file name
    and arguments, any language's upgrade tool taken as one and told apart by
    the edition in the name; None for a file that is no shortcut."""
    if target is None or not name.lower().endswith(".lnk"):
        return None
    what = re.sub(r"upgradetool_\w+\.exe", "upgradetool.exe", target.rsplit("\\", 1)[-1].lower())
    edition = re.match(r"TessaroCAD Summit ([0-9.]+) ", name)
    if edition:
        what += f" (edition {edition.group(1)})"
    return label, "64" if name.lower().endswith("(64).lnk") else "32", what


def describe_stop(judge, state):
    """A few words on what the stop left, for the output."""
    parts = []
    for label in state:
        for name in state[label]:
            if LEFTOVER.match(name):
                parts.append(f"leftover {label}\\{re.sub(r'-[0-9]+-', '-*-', name)} "
                             f"({len(state[label][name].data)} bytes)")
    between = between_retarget_and_rename(judge, state)
    if between:
        parts.append("new build under the old name: " + ", ".join(between))
    beside = kept_beside_copy(judge, state)
    if beside:
        parts.append("kept one done, its copy still there: " + ", ".join(beside))
    return "; ".join(parts) or "no leftover"


def between_retarget_and_rename(judge, state):
    """Shortcuts with their new bytes but still their old name."""
    found = []
    for (label, old_name), item in judge.shortcuts.items():
        if (item.retarget and item.new_name != old_name and old_name in state[label]
                and state[label][old_name].data == judge.new[label][item.new_name].data):
            found.append(f"{label}\\{old_name}")
    return found


def kept_beside_copy(judge, state):
    """Plain copies still there beside the shortcut kept in their place, which
    has its new name and bytes already."""
    return [f"{label}\\{old_name}" for (label, old_name), item in judge.shortcuts.items()
            if item.copy_of and old_name in state[label] and item.copy_of in state[label]
            and state[label][item.copy_of].data == judge.new[label][item.copy_of].data]


def sample_run(*commands, log=None):
    """parlox-sample.exe COMMANDS in one start, one "run=LINE" among them:
    (the whole exit status of LINE's program, as the sample read it, and the
    output lines). Each start of a program under Wine costs a good part of a
    CPU second, so an instant's programs are started by the sample, in as few
    starts as the order of its steps allows. The first program of a session
    that a killed wineserver ended now and then fails to start at all, and a
    program started on a loaded machine now and then too: a start that ends
    without the run's status line ran nothing and is tried again. `log`: a
    log of LINE's, removed before each try."""
    for _ in range(3):
        if log and os.path.exists(unix_path(log)):
            os.unlink(unix_path(log))
        status, out = wine(os.path.join(BIN, "parlox-sample.exe"), *commands)
        ran = [line for line in out.splitlines() if re.fullmatch(r"run \d+", line.strip())]
        if ran:
            break
    if len(ran) != 1 or status != 0:
        raise AssertionError(f"parlox-sample {' '.join(commands)} ended with {status}: {out}")
    return int(ran[0].split()[1]), out.splitlines()


def show_and_check(log):
    """parlox-sample show and `Parlox.exe /check` in one start of the sample
    (both only read): (listed, check status)."""
    status, lines = sample_run("show", f"run={PARLOX} /check /log:{log} {LANGUAGE}", log=log)
    listed = {}
    for line in lines:
        if line.startswith("  "):
            entry, _, target = line.strip().partition(" -> ")
            label, _, name = entry.partition("\\")
            listed[(label, name)] = target or None
    return listed, status


# The stored language back to the start's, in both views (the only registry
# values a run changes), through the running wineserver: a command of
# parlox-sample.
RESET_REGISTRY = f"store={FIRST_LANGUAGE}"


def reset_registry():
    status, out = run_sample(RESET_REGISTRY)
    if status != 0:
        raise AssertionError(f"parlox-sample {RESET_REGISTRY} ended with {status}: {out}")


def next_run(log):
    """The next `Parlox.exe LANGUAGE` (its whole status), and the start's
    registry put back for the instant after, in one start of the sample."""
    status, _ = sample_run(f"run={PARLOX} /log:{log} {LANGUAGE}", RESET_REGISTRY, log=log)
    return status


def age_leftovers(state):
    """Sets the last write of the temporary files a stop left an hour back
    (plain files of the prefix): a run removes only those 15 minutes old."""
    aged = []
    for label, folder in FOLDERS:
        for name in state[label]:
            if LEFTOVER.match(name):
                path = unix_path(folder + "\\" + name)
                assert not os.path.islink(path)
                then = time.time() - AGE
                os.utime(path, (then, then))
                aged.append(windows_path(label, name))
    return aged


def copy_prefix(source, target):
    """A copy of the prefix for a second wineserver, as sandbox.sh makes one:
    hard links for the programs and libraries, which Wine never rewrites,
    real copies of everything else."""
    subprocess.run(["cp", "-al", source, target], check=True)
    binary = re.compile(r".*\.(dll|exe|nls|drv|sys|ocx|acm|cpl|tlb|ax|ds|ttf|fon|msstyles)\Z", re.IGNORECASE)
    for folder, _, names in os.walk(target):
        for name in names:
            path = os.path.join(folder, name)
            if not binary.match(name) and not os.path.islink(path):
                shutil.copy2(path, path + ".copy")
                os.replace(path + ".copy", path)
    # The copies above moved the folders' times, which the shell's save of a
    # shortcut records for each folder of its target: they are put back, so
    # that a run gives the same bytes in either prefix.
    for folder, _, _ in os.walk(target):
        st = os.stat(os.path.join(source, os.path.relpath(folder, target)), follow_symlinks=False)
        os.utime(folder, ns=(st.st_atime_ns, st.st_mtime_ns), follow_symlinks=False)


# --- the test ----------------------------------------------------------------------

class Tally:
    def __init__(self):
        self.tried, self.hit, self.missed, self.between, self.beside, self.aged = 0, 0, [], 0, 0, 0
        self.real = 0    # of those tried, stopped the real way
        self.killed = 0  # of those tried, the program killed from outside, the session kept
        self.failures = []


class Instant:
    """Where a run is stopped: after the k-th event of the unbroken run (k 0:
    before the first), either from outside (`write` None: the wineserver
    frozen and the program and the session killed, the real way; or, with
    `session_kept`, the program alone killed) or by the test build itself
    right after its write number `write` (the session goes on). `stored`:
    the registry views the run has stored by then (where the session goes
    on; a killed wineserver keeps no store)."""

    def __init__(self, k, write=None, kind=None, stored=None, eventless=False, session_kept=False):
        self.k, self.write, self.kind, self.stored, self.eventless = k, write, kind, stored, eventless
        self.session_kept = session_kept

    def head(self, events):
        if self.eventless:
            return f"instant after write {self.write} ({self.kind}, no file event; {self.k} events before it)"
        how = f"after write {self.write} ({self.kind})"
        if self.write is None:
            how = f"the program killed inside {self.kind}" if self.session_kept else "the real way"
        return f"instant {self.k}/{len(events)} ({events[self.k - 1]}), {how}"


def one_instant(instant, events, judge, reference_notes, schedule, sample, tally):
    k = instant.k
    tally.tried += 1
    restore(sample)
    head = instant.head(events)
    faults = []
    if instant.write is None:
        tally.real += not instant.session_kept
        tally.killed += instant.session_kept
        run = Run(schedule, k, log=LOG_FOLDER + r"\stopped.log", session=not instant.session_kept)
        if not run.stopped:
            tally.missed.append(k)
            print(f"MISSED - {head}: the run ended after {len(run.events)} events", flush=True)
            return
        if not instant.session_kept:
            start_server()
        if run.killed != "Parlox.exe":
            faults.append(f"the process killed was {run.killed!r}, not Parlox.exe")
        if "Parlox.exe" in run.left_running:
            faults.append("another Parlox.exe ran on after the stop")
    else:
        run = Run(schedule, log=LOG_FOLDER + r"\stopped.log", stop_after=instant.write)
        if run.status != STOPPED_STATUS:
            tally.missed.append(k)
            print(f"MISSED - {head}: the test build ended with {run.status}, not stopped after write "
                  f"{instant.write}", flush=True)
            return
        # The events the end of the process caused belong after the stop.
        run.events, run.after_stop = run.events[:k], run.events[k:]
    state = snapshot()
    precise = [e.key() for e in run.events] == [e.key() for e in events[:k]] and not run.overshoot()
    if precise:
        tally.hit += 1
    else:
        tally.missed.append(k)
        print(f"MISSED - {head}: stopped after {', '.join(map(str, run.events[-1:] + run.overshoot()))}"
              + ("" if [e.key() for e in run.events] == [e.key() for e in events[:k]]
                 else "; its events differ from the unbroken run's"), flush=True)

    state_faults, todo = judge.state_faults(state)
    listed, check_status = show_and_check(LOG_FOLDER + r"\check.log")
    faults += state_faults + judge.load_faults(state, listed) + judge.coverage_faults(listed)
    between = between_retarget_and_rename(judge, state)
    tally.between += bool(between)
    tally.beside += bool(kept_beside_copy(judge, state))

    # The check, before the leftover is aged: a temporary file this young
    # may be a run's under way, and is left alone.
    check_texts = log_texts(LOG_FOLDER + r"\check.log")
    young = [t for t in todo if t.endswith(": left by a stopped run")]
    announced = steps(check_texts)
    wanted = [t for t in todo if t not in young]
    if announced != wanted:
        faults.append(f"/check {LANGUAGE} does not announce the steps the stop left: " + step_mismatch(announced, wanted))
    for step in young:
        line = "left alone: " + step[len("removed: "):-len(": left by a stopped run")] + \
               ": written less than 15 minutes ago: it may be a run's under way"
        if line not in check_texts:
            faults.append(f"/check {LANGUAGE} does not log \"{line}\"")
    would_store = [t for t in check_texts if t.startswith("would store: ")]
    if instant.stored is not None:
        # The session kept what the stopped run stored: the check announces
        # the store in each view not yet stored, and no other.
        views = {view for view, _ in judge.stores} - set(instant.stored)
        wanted_stores = sorted(f"would store: {view} view holds \"{held}\"" for view, held in judge.stores
                               if view in views)
        if sorted(would_store) != wanted_stores:
            faults.append(f"/check {LANGUAGE} announces {would_store}, not the stores left: {wanted_stores}")
    wanted_status = 1 if wanted or would_store else 0
    if check_status != wanted_status:
        faults.append(f"/check {LANGUAGE}: status {check_status}, expected {wanted_status}")
    for name in between:
        label, _, old_name = name.partition("\\")
        line = f"would rename: {windows_path(label, old_name)} -> {judge.shortcuts[(label, old_name)].new_name}"
        if line not in check_texts:
            faults.append(f"/check {LANGUAGE} does not log \"{line}\"")

    # Aged, the leftover is the next run's to remove.
    tally.aged += bool(age_leftovers(state))
    second = next_run(LOG_FOLDER + r"\second.log")
    second_texts = log_texts(LOG_FOLDER + r"\second.log")
    if second != 0:
        faults.append(f"the next run ended with {second}")
    if steps(second_texts) != todo:
        faults.append("the next run does not take the steps the stop left: "
                      + step_mismatch(steps(second_texts), todo))
    notes = [t for t in second_texts if t.startswith(("not ", "left alone"))]
    if notes != reference_notes:
        faults.append("the next run notes: " + "; ".join(notes))
    differing = differences(snapshot(), judge.new)
    if differing:
        faults.append("the next run does not end as the unbroken run: " + "; ".join(differing))

    if faults:
        text = f"{head}: {describe_stop(judge, state)}\n    " + "\n    ".join(faults)
        tally.failures.append(text)
        print("FAIL - " + text, flush=True)
    else:
        print(f"ok - {head}: {describe_stop(judge, state)}; /check status {check_status}, "
              f"{len(todo)} step(s) left, the next run finished them", flush=True)


def stop_server():
    """Ends the prefix's wineserver and its session, the registry written."""
    pid = find_server()
    subprocess.run(["wineserver", "-k"], env=plain_environment(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=HANG_GUARD)
    if pid is not None:
        wait_gone(pid)


def reference_in_copy(judge, events, schedule, sample, tally):
    """The unbroken run's result in a copy of the prefix. The shell's save of
    a shortcut records the times of its target's folders, their creation
    times among them, which no copy keeps: a copy's runs give other bytes.
    Its names and events must be the first prefix's."""
    for _ in range(2):  # the first lets the folders' access times settle, as in the first prefix
        restore(sample)
        run = Run(schedule)
        reset_registry()
    new = snapshot()
    if [e.key() for e in run.events] != [e.key() for e in events] or run.status != 0 or \
            {label: sorted(new[label]) for label in new} != {label: sorted(judge.new[label]) for label in judge.new}:
        text = (f"the unbroken run in the prefix's copy ends with {run.status}, {len(run.events)} events, "
                f"names {sorted((l, n) for l in new for n in new[l])}")
        tally.failures.append(text)
        print("FAIL - " + text, flush=True)
    return Judge(judge.old, new, judge.shortcuts, judge.old_targets, judge.new_targets, judge.stores)


# The writes of the test build that cause two events, the later one by the
# program itself once the wineserver has answered: Wine's ntdll marks a file
# it made hidden (the DOS attributes kept as an extended attribute) after the
# wineserver made it, and sets a file's times, then its attributes. Killing
# the program alone at the first event stops the write there, and the
# session goes on. A write whose later event were the wineserver's would go
# on after such a kill: the instant would be told as missed (the events
# after the stop show it), and belongs with the real stops.
FINISHED_BY_THE_PROGRAM = {"create", "attributes"}


def plan_instants(events, writes, judge, first, last):
    """The instants from the `first` to the `last` event: one at each event,
    the second half of a rename (one rename(2) queues both) taken with the
    first. Where an event is the last one a write of the test build causes,
    the test build stops itself after that write; where it is not (one call
    that causes two events: a file made and then marked hidden, two of its
    attributes set one after the other), only a stop from outside reaches
    it: the program killed where the program causes the rest of the write
    itself, else the real stop. About ten of the others are stopped the
    real way too, one of each kind of write (what the test build calls it,
    and the event it causes), spread over the folders. A
    write that causes no event in the folders (a registry store) is an
    instant of its own, which the test build alone stops at."""
    write_of, stored = {}, []
    at = 0
    extra = []
    for number, kind, group in writes:
        for position, event in enumerate(group):
            rest = group[position + 1:]
            last_of_write = all(e.mask & IN_MOVED_TO and event.mask & IN_MOVED_FROM and e.cookie == event.cookie
                                for e in rest)
            write_of[at + position + 1] = (number, f"{kind}: {event.kind()}", last_of_write, tuple(stored))
        if kind == "store":
            stored.append(judge.stores[len(stored)][0])
        if not group and first <= at + 1 and at <= last:
            extra.append(Instant(at, number, kind, tuple(stored), eventless=True))
        at += len(group)
    instants, others = [], {}
    for k in range(first, last + 1):
        event = events[k - 1]
        if k > 1 and event.mask & IN_MOVED_TO and events[k - 2].mask & IN_MOVED_FROM \
                and events[k - 2].cookie == event.cookie:
            # One rename(2) queues both halves: stopping at this one is
            # stopping at the one before.
            print(f"same - instant {k}/{len(events)} ({event}): the second half of the rename of instant {k - 1}")
            continue
        number, kind, last_of_write, stored_then = write_of[k]
        if not last_of_write:
            kept = kind.split(":")[0] in FINISHED_BY_THE_PROGRAM
            instants.append(Instant(k, kind=kind, stored=stored_then if kept else None, session_kept=kept))
            continue
        instants.append(Instant(k, number, kind, stored_then))
        others.setdefault((kind, bool(LEFTOVER.match(event.name))), []).append(instants[-1])
    # One of each kind the real way, taken from a folder in turn.
    folders = [label for label, _ in FOLDERS]
    for n, (_, same) in enumerate(sorted(others.items())):
        wanted = folders[n % len(folders)]
        chosen = next((i for i in same if events[i.k - 1].label == wanted), same[len(same) // 2])
        chosen.write, chosen.stored = None, None
    instants = extra + instants
    for number, kind, group in writes:
        print(f"write - {number} {kind}: {', '.join(map(str, group)) or 'no event in the folders'}")
    for instant in instants:
        print(f"plan - {instant.head(events)}", flush=True)
    return instants


def worker(instants, events, judge, reference_notes, cpu, sample, report, own_reference):
    """Takes the instants given, in its own prefix with its own wineserver,
    its stopped runs bound to `cpu`; writes its tally to `report` (a pipe).
    `own_reference`: the prefix is a copy, whose unbroken run is its own."""
    tally = Tally()
    try:
        start_server()
        schedule = Schedule(cpu)
        if own_reference:
            judge = reference_in_copy(judge, events, schedule, sample, tally)
        for instant in instants:
            one_instant(instant, events, judge, reference_notes, schedule, sample, tally)
    except Exception as e:  # a hang or a broken prefix fails the test, with what it was
        tally.failures.append(f"worker on CPU {cpu}: {e!r}")
        print(f"FAIL - worker on CPU {cpu}: {e!r}", flush=True)
    finally:
        stop_server()
    os.write(report, json.dumps(vars(tally)).encode())
    os.close(report)


def main():
    global BIN
    if len(sys.argv) < 2 or "WINEPREFIX" not in os.environ:
        sys.exit("usage (inside sandbox.sh): stop_at_every_write.py BUILD/bin [FIRST [LAST]]")
    BIN = os.path.abspath(sys.argv[1])
    first = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    last = int(sys.argv[3]) if len(sys.argv) > 3 else None
    started = time.monotonic()
    failures = []

    def fail(text):
        failures.append(text)
        print("FAIL - " + text, flush=True)

    schedule = Schedule()
    print(f"scheduling: {schedule.describe()}", flush=True)
    copy_parlox()

    # The start: installed, switched to the first language, repaired.
    status, out = run_sample("install")
    if status != 0:
        sys.exit(f"parlox-sample install ended with {status}: {out}")
    status, _ = sample_run(f"run={PARLOX} /log:{LOG_FOLDER}\\first.log {FIRST_LANGUAGE}")
    if status != 0:
        sys.exit(f"Parlox.exe {FIRST_LANGUAGE} ended with {status}")
    status, out = run_sample("repair")
    if status != 0:
        sys.exit(f"parlox-sample repair ended with {status}: {out}")
    # Every stop kills the wineserver: the sample's registry keys must be on disk.
    restart_server_saving_registry()
    work = tempfile.mkdtemp(prefix="stop-", dir=os.path.dirname(os.environ["WINEPREFIX"]))
    sample = os.path.join(work, "sample")
    keep_copy(sample)
    old = snapshot()
    old_targets = show()
    # The length check must see a cut file and a stale tail.
    for label in old:
        for name, held in old[label].items():
            if name.lower().endswith(".lnk"):
                assert link_fault(held.data) is None, f"{label}\\{name}: {link_fault(held.data)}"
                assert link_fault(held.data[:-1]) and link_fault(held.data + b"\0"), "the length check sees nothing"

    # The shell's save of a shortcut records each folder of the target path
    # with its last access time; the first look into a new folder moves that
    # time (relatime), so the first run after the installation gives other
    # bytes than every later one. One run first lets those times settle.
    Run(schedule)
    restore(sample)
    reset_registry()
    # The unbroken run, twice from the same start.
    reference = Run(schedule)
    new = snapshot()
    new_targets = show()
    texts = log_texts(LOG_FOLDER + r"\run.log")
    shortcuts = parse_reference_log(texts)
    reference_notes = [t for t in texts if t.startswith(("not ", "left alone"))]
    if reference.status != 0:
        fail(f"the unbroken run ended with {reference.status}")
    if any(LEFTOVER.match(n) for label in new for n in new[label]):
        fail("the unbroken run left a temporary file")
    restore(sample)
    reset_registry()
    again = Run(schedule)
    if [e.key() for e in again.events] != [e.key() for e in reference.events]:
        fail("a second unbroken run from the same start causes other events:\n    " +
             "\n    ".join(f"{a}  |  {b}" for a, b in zip(map(str, reference.events), map(str, again.events))))
    differing = differences(snapshot(), new)
    if differing:
        fail("a second unbroken run from the same start leaves other files: " + "; ".join(differing))
    reset_registry()
    events = reference.events
    retargets = sum(1 for s in shortcuts.values() if s.retarget)
    renames = sum(1 for s in shortcuts.values() if s.new_name != s.old_name)
    removals = sum(1 for s in shortcuts.values() if s.copy_of)
    print(f"unbroken run: {len(events)} events in the managed folders; {retargets} re-targets, "
          f"{renames} renames, {removals} plain copies removed; {time.monotonic() - started:.1f} s so far",
          flush=True)
    stores = [re.fullmatch(r'stored: (\S+) view held "(.*)"', t).groups() for t in texts if t.startswith("stored: ")]
    judge = Judge(old, new, shortcuts, old_targets, new_targets, stores)
    faults, todo = judge.state_faults(new)
    faults += judge.coverage_faults(new_targets)
    if faults or todo:
        fail("the unbroken run's own result does not judge as finished: " + "; ".join(faults + todo))
    # The judge must see what it is there for: a copy gone before its kept
    # shortcut was done, a kept shortcut lost, a tool left with no shortcut.
    copy = next((key for key, item in shortcuts.items() if item.copy_of), None)
    if copy is not None:
        gone = {label: dict(files) for label, files in old.items()}
        del gone[copy[0]][copy[1]]
        kept = next(key for key, item in shortcuts.items() if key[0] == copy[0] and
                    item.new_name == shortcuts[copy].copy_of)
        lost = {label: dict(files) for label, files in new.items()}
        del lost[kept[0]][shortcuts[kept].new_name]
        unlisted = {(l, n): t for (l, n), t in old_targets.items() if tool_key(l, n, t) != tool_key(
            copy[0], copy[1], old_targets[copy])}
        assert any("lost" in f for f in judge.state_faults(gone)[0]), "the judge misses a copy gone too soon"
        assert any("lost" in f for f in judge.state_faults(lost)[0]), "the judge misses a kept shortcut lost"
        assert judge.coverage_faults(unlisted), "the judge misses a tool left without a shortcut"
    if not removals or not retargets or not renames:
        fail("the unbroken run does not re-target, rename and remove copies: nothing to stop between")

    # The test build, unbroken from the same start, its writes traced: it
    # must cause the very events of Parlox.exe, so that a stop after one of
    # its writes is a stop at one of those events.
    restore(sample)
    reset_registry()
    traced = Run(schedule, log=LOG_FOLDER + r"\traced.log", trace=True)
    faults_before = len(failures)
    if traced.trace_fault:
        fail("the test build's trace does not split its events into writes: " + traced.trace_fault)
    if traced.status != 0 or [e.key() for e in traced.events] != [e.key() for e in events]:
        fail(f"the test build, unbroken, ends with {traced.status} and causes other events than Parlox.exe:\n    "
             + "\n    ".join(f"{a}  |  {b}" for a, b in zip(map(str, events), map(str, traced.events))))
    differing = differences(snapshot(), new)
    if differing:
        fail("the test build, unbroken, leaves other files than Parlox.exe: " + "; ".join(differing))
    if len(failures) > faults_before:
        # Its writes would not stand for the program's instants.
        print("stop at every write: FAILED")
        return 1
    reset_registry()

    last = min(last or len(events), len(events))
    instants = plan_instants(events, traced.writes, judge, first, last)

    # One instant at a time for each of up to two CPUs, each in its own
    # prefix with its own wineserver, its stopped runs bound to a CPU.
    # PARLOX_STOP_WORKERS sets another number of them.
    cpus = sorted(os.sched_getaffinity(0), reverse=True)[:2]
    workers = int(os.environ.get("PARLOX_STOP_WORKERS", len(cpus)))
    workers = max(1, min(workers, len(instants)))
    prefixes = [os.environ["WINEPREFIX"]]
    stop_server()
    for n in range(1, workers):
        prefixes.append(os.path.join(work, f"prefix{n + 1}"))
        copy_prefix(prefixes[0], prefixes[n])
    print(f"{len(instants)} instants in {len(prefixes)} prefix(es) at once; "
          f"{time.monotonic() - started:.1f} s so far", flush=True)
    children = []
    for n, prefix in enumerate(prefixes):
        cpu = cpus[n % len(cpus)]
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read)
            os.environ["WINEPREFIX"] = prefix
            code = 0
            try:
                worker(instants[n::len(prefixes)], events, judge, reference_notes, cpu, sample, write, n > 0)
            except BaseException:
                code = 1
            os._exit(code)
        os.close(write)
        children.append((pid, read))
    tally = Tally()
    for pid, read in children:
        data = b""
        while chunk := os.read(read, 1 << 16):
            data += chunk
        os.close(read)
        _, code = os.waitpid(pid, 0)
        if not data or code != 0:
            fail(f"a worker ended without its tally (status {code})")
            continue
        got = json.loads(data)
        for key in ("tried", "hit", "between", "beside", "aged", "real", "killed"):
            setattr(tally, key, getattr(tally, key) + got[key])
        tally.missed += got["missed"]
        failures += got["failures"]

    elapsed = time.monotonic() - started
    print(f"instants: {tally.tried} tried (one per event, the two events of a rename one instant, and one per "
          f"registry store), {tally.real} of them stopped the real way, {tally.killed} by killing the program "
          f"alone, the others by the test build, "
          f"{tally.hit} hit exactly, {len(tally.missed)} missed{' ' + str(sorted(tally.missed)) if tally.missed else ''}; "
          f"{tally.between} left a shortcut re-targeted but not yet renamed, {tally.beside} a copy beside its "
          f"finished kept shortcut, {tally.aged} a temporary file (aged for the next run); "
          f"{elapsed:.1f} s in all ({(elapsed / max(tally.tried, 1)):.2f} s per instant, {len(prefixes)} at once)",
          flush=True)
    if tally.tried and tally.hit < HIT_SHARE * tally.tried:
        fail(f"only {tally.hit} of {tally.tried} instants were hit (at least {HIT_SHARE:.0%} must be)")
    if first == 1 and last == len(events):
        if tally.between == 0:
            fail("no instant left a shortcut re-targeted but not yet renamed")
        if tally.beside == 0:
            fail("no instant left a plain copy beside its finished kept shortcut")
        if tally.aged == 0:
            fail("no instant left a temporary file")
    shutil.rmtree(work, ignore_errors=True)
    print(f"stop at every write: {'FAILED' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
