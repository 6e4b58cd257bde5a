#!/usr/bin/env python3
"""A relabel run stopped at the instant of any of its writes leaves no torn or
lost shortcut, and the next run finishes the job.

Runs inside tests/support/sandbox.sh (WINEPREFIX, HOME and a wineserver of
its own):

    sandbox.sh python3 tests/shortcuts/stop_at_every_write.py BUILD/bin [FIRST [LAST]]

FIRST and LAST limit the instants to a range (for a look at one of them).

1. The sample installation, then an unbroken `Parlox.exe de`, watched from the
   Linux side with inotify over the three managed folders: the events it
   causes there (creations, writes, closes after writing, attribute changes,
   renames) and the bytes it leaves in every file. A second unbroken run from
   the same start must cause the same events and leave the same bytes.
2. For every k, from the same start: `Parlox.exe de` again, and on its k-th
   event the prefix's wineserver is frozen (SIGSTOP, so that it carries out no
   request it has already been sent), the program killed and then the
   wineserver killed. The watcher runs with a real-time priority on the CPU
   the program and the wineserver are bound to, so the stop comes as the
   system call that caused the event returns. Then a fresh wineserver (the
   rest of the killed one's session ended), and what the stop left is judged:
   - every managed shortcut is there exactly once, under its old name or its
     new one, holding exactly its old bytes or exactly the bytes the unbroken
     run gave it, not hidden, and as long as the shell link format says it
     is; the shortcuts nobody manages are untouched; nothing else is there
     but at most a temporary file `~parlox-<process>-<n>.tmp`;
   - every shortcut loads (parlox-sample show) and starts what its bytes say;
   - `Parlox.exe /check de` (its whole status read through Wine's cmd.exe)
     announces exactly the steps left: the leftover to remove, the re-targets
     and renames not yet done. A shortcut re-targeted but not yet renamed
     starts the German build under its English name: it must be among them;
   - a second `Parlox.exe de` carries out exactly those steps, logs the
     leftover as "removed: ...: left by a stopped run", and ends with the
     names and bytes of the unbroken run and no temporary file.
The test fails on any fault, or when fewer than 90% of the instants were hit
exactly (a run that ended before its k-th event, or a stop that came only
after a later write, is told and counted as missed).
"""

import ctypes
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

DRIVE_C = os.path.join(os.environ.get("WINEPREFIX", ""), "drive_c")
START_MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Veltrano"
# The managed folders: label (as parlox-sample show names them), Windows path.
FOLDERS = [
    ("TessaroCAD64", START_MENU + "\\TessaroCAD64"),
    ("TessaroCAD", START_MENU + "\\TessaroCAD"),
    ("Desktop", r"C:\users\Public\Desktop"),
]
LOG_FOLDER = r"C:\stop"
# Parlox and its satellites, copied into the prefix: a path without blanks
# for cmd.exe's command line, wherever the build is.
PARLOX = r"C:\stop\bin\Parlox.exe"
CMD = r"C:\windows\system32\cmd.exe"
LEFTOVER = re.compile(r"~parlox-\d+-\d+\.tmp\Z", re.IGNORECASE)


def copy_parlox():
    """Parlox and its satellites into the prefix, and the logs' folder."""
    os.makedirs(unix_path(LOG_FOLDER), exist_ok=True)
    os.makedirs(os.path.dirname(unix_path(PARLOX)), exist_ok=True)
    for name in os.listdir(BIN):
        if name == "Parlox.exe" or re.fullmatch(r"Tonix_\w+\.dll", name):
            shutil.copy2(os.path.join(BIN, name), os.path.dirname(unix_path(PARLOX)))


def unix_path(windows_path):
    assert windows_path[:3].upper() == "C:\\"
    return os.path.join(DRIVE_C, *windows_path[3:].split("\\"))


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


def run_sample(command):
    """parlox-sample.exe COMMAND: (status, output). The first program of a
    session that a killed wineserver ended now and then fails to start at
    all (status 1, not a word of output) while the new session comes up;
    parlox-sample is then started again. It always says something when it
    runs, so nothing of what it reports is hidden by this."""
    for _ in range(3):
        status, out = wine(os.path.join(BIN, "parlox-sample.exe"), command)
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

    def __init__(self):
        self.cpu = max(os.sched_getaffinity(0))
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

    def __init__(self):
        self.fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.labels = {}
        for label, folder in FOLDERS:
            wd = libc.inotify_add_watch(self.fd, unix_path(folder).encode(), WATCHED)
            if wd < 0:
                raise OSError(ctypes.get_errno(), f"inotify_add_watch {folder}")
            self.labels[wd] = label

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
            verb = match.group(2)
            found.append(f"{STEP_VERBS.get(verb, verb)}: {match.group(3)}")
    return sorted(found)


# --- the unbroken run --------------------------------------------------------------

class Shortcut:
    """One managed shortcut: its names and bytes before and after the unbroken
    run, and the steps that run took on it."""

    def __init__(self, label, old_name):
        self.label, self.old_name, self.new_name = label, old_name, old_name
        self.retarget = None  # "old target -> new target" as the log tells it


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


def parlox(*args, log):
    """Parlox.exe ARGS with its log at `log` (removed first): its status."""
    if os.path.exists(unix_path(log)):
        os.unlink(unix_path(log))
    return wine(PARLOX, f"/log:{log}", *args)[0]


def check_through_cmd(log):
    """Parlox.exe /check de through Wine's cmd.exe, which reads its whole exit
    status (the Unix status of `wine` keeps the low 8 bits only)."""
    if os.path.exists(unix_path(log)):
        os.unlink(unix_path(log))
    # By its full path: a bare "cmd" would go through start.exe (see dialog_tests.py on reg.exe).
    _, out = wine(CMD, "/c", f"{PARLOX} /check /log:{log} de & echo %ERRORLEVEL%")
    lines = [line.strip() for line in out.splitlines() if line.strip()]
    if not lines or not lines[-1].lstrip("-").isdigit():
        raise AssertionError(f"cmd.exe printed no status: {out!r}")
    return int(lines[-1])


class Run:
    """One watched `Parlox.exe de`, stopped at its k-th event (k None: never)."""

    def __init__(self, schedule, k=None, log=LOG_FOLDER + r"\run.log"):
        self.events = []        # before the stop
        self.after_stop = []    # queued by the time the program and the wineserver were gone
        self.stopped = False
        self.killed = None      # the name of the process killed (wine runs the program in its own process)
        self.left_running = []  # Wine processes of the prefix after the stop, ended by end_session
        self.status = None
        if os.path.exists(unix_path(log)):
            os.unlink(unix_path(log))
        server = running_server()
        schedule.bind_server(server)
        watch = Watch()
        program = None
        try:
            with schedule:
                program = subprocess.Popen(["wine", PARLOX, f"/log:{log}", "de"], env=plain_environment(),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           preexec_fn=schedule.child_setup)
                self.watch(watch, program, server, k)
            if self.stopped:
                program.wait()
                wait_gone(server)
                self.left_running = end_session()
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

    def watch(self, watch, program, server, k):
        """Reads the events until the k-th, then stops the run: the wineserver
        frozen first (it must not carry out a request the program has sent
        already), the program killed, then the wineserver killed."""
        ended = os.pidfd_open(program.pid)
        try:
            while True:
                ready = select.select([watch.fd, ended], [], [], HANG_GUARD)[0]
                if not ready:
                    raise AssertionError(f"Parlox.exe de neither wrote nor ended ({len(self.events)} events)")
                batch = watch.read()
                for at, event in enumerate(batch):
                    self.events.append(event)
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

    def __init__(self, old, new, shortcuts, old_targets, new_targets):
        self.old, self.new, self.shortcuts = old, new, shortcuts
        self.old_targets, self.new_targets = old_targets, new_targets
        self.managed_names = {(label, name) for (label, old_name), item in shortcuts.items()
                              for name in (old_name, item.new_name)}

    def state_faults(self, state):
        """What is wrong with the folders as a stop left them, and the steps a
        run still has to take there, in the words of a run's log."""
        faults, todo = [], []
        for (label, old_name), item in self.shortcuts.items():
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
        for label in state:
            for name, held in state[label].items():
                if LEFTOVER.match(name):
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
        for label in self.old:
            for name in self.old[label]:
                if (label, name) not in self.managed_names and name not in state[label]:
                    faults.append(f"{label}\\{name}: gone, although no run changes it")
        return faults, sorted(todo)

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
        parts.append("German build under English name: " + ", ".join(between))
    return "; ".join(parts) or "no leftover"


def between_retarget_and_rename(judge, state):
    """Shortcuts with their new bytes but still their old name."""
    found = []
    for (label, old_name), item in judge.shortcuts.items():
        if (item.retarget and item.new_name != old_name and old_name in state[label]
                and state[label][old_name].data == judge.new[label][item.new_name].data):
            found.append(f"{label}\\{old_name}")
    return found


# --- the test ----------------------------------------------------------------------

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

    status, out = run_sample("install")
    if status != 0:
        sys.exit(f"parlox-sample install ended with {status}: {out}")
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
    again = Run(schedule)
    if [e.key() for e in again.events] != [e.key() for e in reference.events]:
        fail("a second unbroken run from the same start causes other events:\n    " +
             "\n    ".join(f"{a}  |  {b}" for a, b in zip(map(str, reference.events), map(str, again.events))))
    differing = differences(snapshot(), new)
    if differing:
        fail("a second unbroken run from the same start leaves other files: " + "; ".join(differing))
    events = reference.events
    retargets = sum(1 for s in shortcuts.values() if s.retarget)
    renames = sum(1 for s in shortcuts.values() if s.new_name != s.old_name)
    print(f"unbroken run: {len(events)} events in the managed folders; {retargets} re-targets, "
          f"{renames} renames; {time.monotonic() - started:.1f} s so far", flush=True)
    judge = Judge(old, new, shortcuts, old_targets, new_targets)
    faults, todo = judge.state_faults(new)
    if faults or todo:
        fail("the unbroken run's own result does not judge as finished: " + "; ".join(faults + todo))

    last = min(last or len(events), len(events))
    hit, missed, between_cases, tried = 0, [], 0, 0
    for k in range(first, last + 1):
        event = events[k - 1]
        if k > 1 and event.mask & IN_MOVED_TO and events[k - 2].mask & IN_MOVED_FROM \
                and events[k - 2].cookie == event.cookie:
            # One rename(2) queues both halves: stopping at this one is
            # stopping at the one before.
            print(f"same - instant {k}/{len(events)} ({event}): the second half of the rename of instant {k - 1}")
            continue
        tried += 1
        restore(sample)
        run = Run(schedule, k, log=LOG_FOLDER + r"\stopped.log")
        head = f"instant {k}/{len(events)} ({event})"
        if not run.stopped:
            missed.append(k)
            print(f"MISSED - {head}: the run ended after {len(run.events)} events", flush=True)
            continue
        start_server()
        state = snapshot()
        faults = []
        if run.killed != "Parlox.exe":
            faults.append(f"the process killed was {run.killed!r}, not Parlox.exe")
        if "Parlox.exe" in run.left_running:
            faults.append("another Parlox.exe ran on after the stop")
        precise = [e.key() for e in run.events] == [e.key() for e in events[:k]] and not run.overshoot()
        if precise:
            hit += 1
        else:
            missed.append(k)
            print(f"MISSED - {head}: stopped after {', '.join(map(str, run.events[-1:] + run.overshoot()))}"
                  + ("" if [e.key() for e in run.events] == [e.key() for e in events[:k]]
                     else "; its events differ from the unbroken run's"), flush=True)

        state_faults, todo = judge.state_faults(state)
        faults += state_faults + judge.load_faults(state, show())
        between = between_retarget_and_rename(judge, state)
        between_cases += bool(between)

        check_status = check_through_cmd(LOG_FOLDER + r"\check.log")
        check_texts = log_texts(LOG_FOLDER + r"\check.log")
        announced = steps(check_texts)
        if announced != todo:
            faults.append("/check de does not announce the steps the stop left: " + step_mismatch(announced, todo))
        wanted_status = 1 if todo or any(t.startswith("would store") for t in check_texts) else 0
        if check_status != wanted_status:
            faults.append(f"/check de: status {check_status}, expected {wanted_status}")
        for name in between:
            label, _, old_name = name.partition("\\")
            line = f"would rename: {windows_path(label, old_name)} -> {shortcuts[(label, old_name)].new_name}"
            if line not in check_texts:
                faults.append(f"/check de does not log \"{line}\"")

        second = parlox("de", log=LOG_FOLDER + r"\second.log")
        second_texts = log_texts(LOG_FOLDER + r"\second.log")
        if second != 0:
            faults.append(f"the next run ended with {second}")
        if steps(second_texts) != todo:
            faults.append("the next run does not take the steps the stop left: "
                          + step_mismatch(steps(second_texts), todo))
        notes = [t for t in second_texts if t.startswith(("not ", "left alone"))]
        if notes != reference_notes:
            faults.append("the next run notes: " + "; ".join(notes))
        differing = differences(snapshot(), new)
        if differing:
            faults.append("the next run does not end as the unbroken run: " + "; ".join(differing))

        if faults:
            fail(f"{head}: {describe_stop(judge, state)}\n    " + "\n    ".join(faults))
        else:
            print(f"ok - {head}: {describe_stop(judge, state)}; /check status {check_status}, "
                  f"{len(todo)} step(s) left, the next run finished them", flush=True)

    elapsed = time.monotonic() - started
    print(f"instants: {tried} tried (one per event, the two events of a rename one instant), {hit} hit exactly, "
          f"{len(missed)} missed{' ' + str(missed) if missed else ''}; "
          f"{between_cases} left a shortcut re-targeted but not yet renamed; "
          f"{elapsed:.1f} s in all ({(elapsed / max(tried, 1)):.2f} s per instant)", flush=True)
    if tried and hit < HIT_SHARE * tried:
        fail(f"only {hit} of {tried} instants were hit (at least {HIT_SHARE:.0%} must be)")
    if first == 1 and last == len(events) and between_cases == 0:
        fail("no instant left a shortcut re-targeted but not yet renamed")
    shutil.rmtree(work, ignore_errors=True)
    print(f"stop at every write: {'FAILED' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
