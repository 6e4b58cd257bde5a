#!/usr/bin/env python3
"""Parlox's language window in a real window, driven as a person would.

Runs inside tests/support/sandbox.sh (which provides WINEPREFIX, HOME and an
X display of its own):

    sandbox.sh python3 tests/ui/dialog_tests.py BUILD/bin [--part K/N] [unittest arguments]

--part K/N runs the K-th of N shares of the cases (K from 1; the cases in
the loader's order, dealt out in turn), so that N sandboxes run them all
beside each other.

Each case starts Parlox.exe in the background through winstatus.exe (which
reports its whole exit status: the Unix status of wine keeps only the low 8
bits, and the user locale its environment gives), reads what the window shows,
presses keys or clicks with xdotool, then checks the exit status, the registry
in both views and the shortcuts of the sample installation. What the window
preselects and its texts in every window language are checked in-process by
template_tests; here a few starts show the whole program doing it.

Everything but Parlox and its winstatus goes through one helper per sandbox,
`dlgprobe.exe --serve` (a Wine process of the same prefix), over its standard
input and output: reading the window, waiting for it (the looking stays in
the helper, the judging here), making the sample installation anew, showing
it and writing the registry. Each start of a program under Wine costs a tenth
of a CPU second or more; the cases once started a probe every tenth of a
second while they waited, and parlox-sample or reg.exe for each reset, read
and write.

The sandbox's display has no window manager. Wine's X11 driver is told so
(`HKCU\\Software\\Wine\\X11 Driver` `Managed` = `N`): otherwise it waits two
seconds for a window manager's answer each time a window goes, most of the
time these cases took. Windows, keys and clicks are the same either way.
"""

import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BIN = None  # the build's bin folder: Parlox.exe, its libraries, dlgprobe.exe, winstatus.exe, parlox-lockholder.exe

WINDOW_TIMEOUT = 30  # seconds to wait for a window to appear or a program to end
STATE_TIMEOUT = 10   # seconds to wait for the window to show the effect of a key

# The registry views as the helper names them.
VIEWS = {"native": "64", "32-bit": "32"}

# The list in its order, each language named in itself, with its code.
LIST = [
    ("English", "en"), ("Français", "fr"), ("Deutsch", "de"), ("Italiano", "it"), ("Magyar", "hu"),
    ("Čeština", "cs"), ("Español", "es"), ("Português (Brasil)", "pt"), ("日本語", "ja"), ("Polski", "pl"),
    ("한국어", "ko"), ("中文（简体）", "cn"), ("中文（繁體）", "tw"),
]
INDEX = {code: i for i, (_, code) in enumerate(LIST)}

# Exit statuses, as Windows Installer numbers them.
APPLIED, CANCELLED, FAILED, NOT_INSTALLED, BUSY, LOG_FAILED, BAD_COMMAND_LINE = 0, 1602, 1603, 1605, 1618, 1622, 1639

# The window's line while OK waits for another run (the program's own, in English).
WAITING = ("Another Parlox run is under way. The language changes as soon as it has finished; "
           "Cancel stops waiting and changes nothing.")

# Window texts of the satellite libraries: title, prompt, "not installed" text and caption.
TEXTS = {
    "en": ("TessaroCAD Language",
           "Select the language of the TessaroCAD user interface:",
           "TessaroCAD is not installed on this computer, so its language cannot be changed.",
           "TessaroCAD not installed"),
    "de": ("TessaroCAD-Sprache",
           "Wählen Sie die Sprache der TessaroCAD-Benutzeroberfläche:",
           "TessaroCAD ist auf diesem Computer nicht installiert, daher kann die Sprache nicht geändert werden.",
           "TessaroCAD nicht installiert"),
    "fr": ("Langue de TessaroCAD",
           "Sélectionnez la langue de l'interface utilisateur de TessaroCAD :",
           "TessaroCAD n'est pas installé sur cet ordinateur : sa langue ne peut donc pas être modifiée.",
           "TessaroCAD non installé"),
    "ja": ("TessaroCAD の言語",
           "TessaroCAD のユーザー インターフェイスの言語を選択してください:",
           "このコンピューターには TessaroCAD がインストールされていないため、言語を変更できません。",
           "TessaroCAD がインストールされていません"),
}

# What a language makes of the sample's shortcuts: install folder, then the
# captions of Archive Admin, Station Setup, Preset Management and Upgrade.
CAPTIONS = {
    "en": ("English", "Archive Admin", "Station Setup", "Preset Management", "Upgrade"),
    "de": ("German", "Archivverwaltung", "Arbeitsplatz einrichten", "Voreinstellungsverwaltung", "Aktualisierung"),
    "fr": ("French", "Administration des archives", "Configuration du poste", "Gestion des préréglages",
           "Évolution"),
    "ja": ("Japanese", "アーカイブ管理", "ステーションのセットアップ", "プリセット管理", "アップグレード"),
    "pl": ("Polish", "Administracja archiwum", "Konfiguracja stanowiska", "Zarządzanie ustawieniami wstępnymi",
           "Uaktualnienie"),
    "cn": ("Chinese", "存档管理", "工作站设置", "预设管理", "升级"),
    "tw": ("Chinese_tw", "封存管理", "工作站設定", "預設管理", "升級"),
}

ROOT64 = "C:\\Program Files\\Veltrano\\TessaroCAD\\"
ROOT32 = "C:\\Program Files (x86)\\Veltrano\\TessaroCAD\\"


def expected_shortcuts(code):
    """The sample's shortcut listing (parlox-sample show) once `code` is applied."""
    folder, archive, station, presets, upgrade = CAPTIONS[code]
    lines = []
    for label, root, suffix in (("TessaroCAD64", ROOT64, " (64).lnk"), ("TessaroCAD", ROOT32, ".lnk")):
        lines += [
            f"{label}\\{archive}{suffix} -> {root}{folder}\\archiveadmin.exe",
            f"{label}\\{station}{suffix} -> {root}stationsetup.exe",
            f"{label}\\{presets}{suffix} -> {root}{folder}\\PresetTool.exe /action:CopyPresetsUI",
            # Not managed: they keep their English names and targets.
            f"{label}\\Preset Import{suffix} -> {root}English\\PresetTool.exe /action:ImportPresets",
            f"{label}\\TessaroCAD{suffix} -> {root}TessaroCAD.exe",
        ]
    lines += [
        "TessaroCAD\\Readme.txt",
        f"TessaroCAD\\TessaroCAD Summit 14.0.9 Upgrade.lnk -> {ROOT32}Upgrade\\UpgradeTool_en.exe",
        f"TessaroCAD\\TessaroCAD Summit 15.2 {upgrade}.lnk -> {ROOT32}Upgrade\\UpgradeTool_{code}.exe /edition:15.2",
        f"TessaroCAD\\TessaroCAD Summit 16.0.1 {upgrade}.lnk -> {ROOT32}Upgrade\\UpgradeTool_{code}.exe",
        f"Desktop\\{archive} (64).lnk -> {ROOT64}{folder}\\archiveadmin.exe",
        f"Desktop\\{archive}.lnk -> {ROOT32}{folder}\\archiveadmin.exe",
        f"Desktop\\Preset Management (64).lnk -> {ROOT64}English\\PresetTool.exe /action:CopyPresetsUI",
        f"Desktop\\Station Setup.lnk -> {ROOT32}stationsetup.exe",
    ]
    return sorted(lines)


# --- the prefix -------------------------------------------------------------

def plain_environment():
    """The environment of every Windows program here: English user locale and
    UTF-8 file names. Wine takes the user locale from LC_ALL; a LC_ALL naming a
    locale the host lacks (all but C here) also leaves Wine unable to write
    file names outside ASCII, so only the window-language cases set it."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANGUAGE"}
    env["LANG"] = "C.UTF-8"
    return env


class Helper:
    """The sandbox's one `dlgprobe.exe --serve`: each request one line on its
    standard input, each answer one line of JSON on its standard output.

    Started on first use, and again after the prefix's server was restarted
    (which ends it). Now and then Wine fails to start a program at all
    (status 1, not a word of output): the helper is then started again, and
    the request sent again; a request it answered is never sent twice."""

    def __init__(self):
        self.process = None
        self.pending = b""

    def start(self):
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(["wine", os.path.join(BIN, "dlgprobe.exe"), "--serve"],
                                        env=plain_environment(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.errors)
        self.pending = b""

    def stop(self):
        """Ends the helper (before the prefix's server is restarted)."""
        if self.process is None:
            return
        self.process.stdin.close()
        try:
            self.process.wait(timeout=WINDOW_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.errors.close()
        self.process = None

    def errors_text(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace")

    def read_line(self, timeout):
        """One line of the helper's answer; None when it ended without one.
        Read without blocking past the helper's end: Wine's background
        processes may keep the pipe open after it."""
        deadline = time.monotonic() + timeout
        fd = self.process.stdout.fileno()
        while b"\n" not in self.pending:
            if time.monotonic() > deadline:
                raise AssertionError(f"the helper gave no answer within {timeout} s: {self.errors_text()}")
            if select.select([fd], [], [], 0.5)[0]:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return None
                self.pending += chunk
            elif self.process.poll() is not None:
                return None
        line, self.pending = self.pending.split(b"\n", 1)
        return line

    def ask(self, *request, timeout=120):
        """The helper's answer to `request`, as a dict."""
        for _ in range(3):
            if self.process is None or self.process.poll() is not None:
                if self.process is not None:
                    self.stop()
                self.start()
            try:
                self.process.stdin.write((" ".join(map(str, request)) + "\n").encode("utf-8"))
                self.process.stdin.flush()
            except BrokenPipeError:
                line = None
            else:
                line = self.read_line(timeout)
            if line is not None:
                break
            status = self.process.wait()
            errors = self.errors_text()
            if status != 1 or errors.strip():
                raise AssertionError(f"the helper ended with {status} on {' '.join(map(str, request))}: {errors}")
        else:
            raise AssertionError(f"the helper did not start: {self.errors_text()}")
        answer = json.loads(line.decode("utf-8"))
        if "error" in answer:
            raise AssertionError(f"the helper refused {' '.join(map(str, request))}: {answer['error']}")
        return answer


HELPER = Helper()


class State:
    """The stored language in both views and the shortcut listing."""

    def __init__(self, native, bits32, shortcuts):
        self.native, self.bits32, self.shortcuts = native, bits32, shortcuts

    def __eq__(self, other):
        return (self.native, self.bits32, self.shortcuts) == (other.native, other.bits32, other.shortcuts)

    def __repr__(self):
        return f"State(native={self.native!r}, 32-bit={self.bits32!r}, shortcuts=" + \
            "".join("\n    " + line for line in self.shortcuts) + ")"


def state_of(shown):
    return State(shown["native"], shown["bits32"], sorted(line.strip() for line in shown["shortcuts"]))


def read_state():
    """The stored language and the sample's shortcuts, as parlox-sample show gives them."""
    return state_of(HELPER.ask("show"))


def reinstall():
    """The sample installation made anew (parlox-sample remove install); its state."""
    return state_of(HELPER.ask("reset"))


def key_exists(view):
    return HELPER.ask("key-exists", VIEWS[view])["exists"]


def set_code(view, code):
    """Stores `code` as LANGCODE (REG_SZ) in one view, as reg.exe add does."""
    HELPER.ask("store", VIEWS[view], code)


def delete_key(view):
    HELPER.ask("delete-key", VIEWS[view])


def refuse_32(refused):
    """The product key of the 32-bit view refuses every access, or (False) allows it again."""
    HELPER.ask("refuse-32" if refused else "allow-32")


# --- the window -------------------------------------------------------------

def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60).stdout.decode("utf-8", "replace")


class Parlox:
    """One run of Parlox.exe with its window, started in the background."""

    def __init__(self, test, locale=None, exe=None, cwd=None, args=(), locale_path=None):
        """`locale`: a LC_ALL value; None runs under the plain English environment.
        `locale_path`: a folder of compiled locales (LOCPATH) that holds `locale`."""
        self.test = test
        self.env = plain_environment()
        if locale:
            self.env["LC_ALL"] = locale
        if locale_path:
            self.env["LOCPATH"] = locale_path
        left = self.probe()
        test.assertFalse(left["dialog"] or left["messageBox"], "a window of an earlier run is still open")
        self.log = tempfile.TemporaryFile()
        # Z: is the host's root in every prefix.
        program = "Z:" + (exe or os.path.join(BIN, "Parlox.exe")).replace("/", "\\")
        self.process = subprocess.Popen(["wine", os.path.join(BIN, "winstatus.exe"), program, *args], env=self.env,
                                        cwd=cwd, stdout=self.log, stderr=subprocess.STDOUT)
        test.addCleanup(self.close)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if not self.log.closed:
            self.log.close()

    def output(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def probe(self, request="state", seconds=0):
        """What the window shows now; after the helper's wait, with `request`
        "wait" (a window of Parlox shown), "wait-drop" (the list dropped) or
        "change" (another state than the last one)."""
        return HELPER.ask(request, seconds)

    def wait_for(self, condition, what, timeout=STATE_TIMEOUT):
        """Judges each state the window shows until `condition(state)` holds;
        fails with the last state after the time-out. The helper looks every
        tenth of a second and answers once the state changes (or after a
        second, so that a Parlox that ended is seen)."""
        deadline = time.monotonic() + timeout
        state = self.probe()
        while True:
            try:
                if condition(state):
                    return state
            except (TypeError, KeyError):  # a window the condition reads is not there (yet)
                pass
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.test.fail(f"{what}: not reached; Parlox status {self.process.poll()}, "
                               f"last state {json.dumps(state, ensure_ascii=False)}\n{self.output()}")
            state = self.probe("change", min(1.0, max(0.1, deadline - time.monotonic())))

    def shown(self):
        """Waits until the language window or a message box is shown and returns the state."""
        state = self.probe("wait", WINDOW_TIMEOUT)
        if not (state["dialog"] or state["messageBox"]):
            self.test.fail(f"no window of Parlox appeared (status {self.process.poll()})\n{self.output()}")
        return state

    def x_window(self, name):
        """The X window of this process named `name` (compared as plain text)."""
        deadline = time.monotonic() + WINDOW_TIMEOUT
        while time.monotonic() < deadline:
            # Parlox is winstatus's child, so its own process id is not known
            # here: any window of that name serves.
            for search in (["--pid", self.process.pid], ["--name", "."]):
                for window in xdotool("search", *search).split():
                    if xdotool("getwindowname", window).rstrip("\n") == name:
                        return window
            time.sleep(0.1)
        self.test.fail(f"no X window named {name!r} for Parlox")

    def press(self, name, *keys):
        """Focuses the window titled `name` and types `keys` (xdotool key names)."""
        window = self.x_window(name)
        xdotool("windowfocus", "--sync", window)
        if keys:
            xdotool("key", "--delay", 30, *keys)

    def click(self, rect):
        """A left click in the middle of `rect` (screen coordinates, which here are the X screen's)."""
        left, top, right, bottom = rect
        xdotool("mousemove", "--sync", (left + right) // 2, (top + bottom) // 2, "click", 1)

    def user_locale(self):
        """The user locale (LCID) that winstatus.exe, started with Parlox's own
        environment, reports for it."""
        found = re.search(r"^user locale (\d+)", self.output(), re.MULTILINE)
        if not found:
            self.test.fail(f"no user locale reported:\n{self.output()}")
        return int(found.group(1))

    def exit_status(self):
        """Parlox's whole exit status, as winstatus.exe reports it."""
        try:
            self.process.wait(timeout=WINDOW_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.test.fail(f"Parlox did not end; window state {json.dumps(self.probe(), ensure_ascii=False)}")
        found = re.search(r"^exit status (\d+)", self.output(), re.MULTILINE)
        if not found:
            self.test.fail(f"no exit status reported:\n{self.output()}")
        return int(found.group(1))


def child(dialog, control_id):
    return next(c for c in dialog["children"] if c["id"] == control_id)


# --- the cases --------------------------------------------------------------

class DialogCase(unittest.TestCase):
    """Every case starts from the English sample installation."""

    def setUp(self):
        self.reset()

    def reset(self):
        installed = reinstall()
        self.assertState(installed, State("en", "en", expected_shortcuts("en")), "the sample installation")

    def assertState(self, actual, expected, msg=None):
        """Compares two installation states, naming the lines that differ."""
        if actual == expected:
            return
        lines = [msg or "the installation differs"]
        if (actual.native, actual.bits32) != (expected.native, expected.bits32):
            lines.append(f"LANGCODE native {actual.native!r}, 32-bit {actual.bits32!r}; "
                         f"expected {expected.native!r}, {expected.bits32!r}")
        lines += ["  unexpected: " + line for line in actual.shortcuts if line not in expected.shortcuts]
        lines += ["  missing:    " + line for line in expected.shortcuts if line not in actual.shortcuts]
        self.fail("\n".join(lines))

    def start(self, **kwargs):
        """Starts Parlox.exe; a run a failed case left open is ended first."""
        previous = getattr(self, "_run", None)
        if previous:
            previous.close()
        self._run = Parlox(self, **kwargs)
        return self._run

    def dialog(self, run):
        state = run.shown()
        self.assertIsNone(state["messageBox"], "a message box instead of the language window")
        self.assertIsNotNone(state["dialog"])
        return state["dialog"]

    def close_unchanged(self, run, dialog):
        """Escape ends the run, cancelled; the installation is as before."""
        before = read_state()
        run.press(dialog["title"], "Escape")
        self.assertEqual(run.exit_status(), CANCELLED)
        self.assertState(read_state(), before)


class ListAndFocus(DialogCase):
    def test_items_in_list_order_with_english_selected(self):
        run = self.start()
        dialog = self.dialog(run)
        self.assertEqual(dialog["items"], [name for name, _ in LIST])
        self.assertEqual(dialog["selected"], INDEX["en"])
        self.close_unchanged(run, dialog)

    def test_ok_is_the_default_button_and_has_the_focus(self):
        run = self.start()
        dialog = self.dialog(run)
        self.assertEqual(dialog["defaultId"], 1, "default button")
        self.assertEqual(dialog["focus"], 1, "control with the keyboard focus")
        # The button texts come from the template and are never translated.
        self.assertEqual((dialog["ok"], dialog["cancel"]), ("OK", "Cancel"))
        self.close_unchanged(run, dialog)


class Preselection(DialogCase):
    # (64-bit view, 32-bit view, item selected): the code of the 64-bit
    # view, or of the 32-bit view where only the 32-bit build is installed.
    CASES = [
        ("de", "en", INDEX["de"]),
        (None, "ko", INDEX["ko"]),
    ]

    def test_stored_code_selects_its_item(self):
        for native, bits32, selected in self.CASES:
            with self.subTest(native=native, bits32=bits32):
                self.reset()
                if native is None:
                    delete_key("native")
                else:
                    set_code("native", native)
                set_code("32-bit", bits32)
                run = self.start()
                dialog = self.dialog(run)
                self.assertEqual(dialog["selected"], selected,
                                 f"selected {dialog['items'][dialog['selected']]!r}")
                self.close_unchanged(run, dialog)


class Apply(DialogCase):
    def test_enter_applies_the_preselected_language(self):
        for code in ("de", "cn"):
            with self.subTest(code=code):
                self.reset()
                set_code("native", code)
                run = self.start()
                dialog = self.dialog(run)
                self.assertEqual(dialog["selected"], INDEX[code])
                run.press(dialog["title"], "Return")
                self.assertEqual(run.exit_status(), APPLIED)
                self.assertState(read_state(), State(code, code, expected_shortcuts(code)))

    # (stored code, keys typed with the list focused, language applied)
    CHANGES = [
        ("en", ["Down", "Down"], "de"),
        ("en", ["Down"] * 8, "ja"),
        ("de", ["Up"], "fr"),
        ("en", ["End"], "tw"),
    ]

    def test_a_changed_selection_is_applied(self):
        for stored, keys, code in self.CHANGES:
            with self.subTest(stored=stored, keys=" ".join(keys)):
                self.reset()
                set_code("native", stored)
                set_code("32-bit", stored)
                run = self.start()
                dialog = self.dialog(run)
                # One step back from OK is the list.
                run.press(dialog["title"], "shift+Tab", *keys)
                run.wait_for(lambda s: s["dialog"]["selected"] == INDEX[code] and s["dialog"]["focus"] == 1000,
                             f"{LIST[INDEX[code]][0]} selected in the focused list")
                run.press(dialog["title"], "Return")
                self.assertEqual(run.exit_status(), APPLIED)
                self.assertState(read_state(), State(code, code, expected_shortcuts(code)))

    def test_a_language_picked_with_the_mouse(self):
        run = self.start()
        dialog = self.dialog(run)
        run.press(dialog["title"])
        run.click(child(dialog, 1000)["rect"])
        state = run.probe("wait-drop", STATE_TIMEOUT)
        self.assertIsNotNone(state["dropList"], "the list did not open on a click")
        left, top, right, _ = state["dropList"]["rect"]
        height = state["dropList"]["itemHeight"]
        row = INDEX["pl"] - state["dropList"]["top"]
        run.click([left, top + row * height + 1, right, top + (row + 1) * height - 1])
        run.wait_for(lambda s: s["dropList"] is None and s["dialog"]["selected"] == INDEX["pl"], "Polski picked")
        run.click(child(dialog, 1)["rect"])
        self.assertEqual(run.exit_status(), APPLIED)
        self.assertState(read_state(), State("pl", "pl", expected_shortcuts("pl")))

    def test_the_registry_views_decide_the_status(self):
        # A 32-bit view without the product key is one no TessaroCAD build
        # reads: it is not made, and OK succeeds. One that refuses the write
        # fails the run. The shortcuts are relabelled either way.
        for setup, status in (("missing", APPLIED), ("refused", FAILED)):
            with self.subTest(setup=setup):
                self.reset()
                if setup == "missing":
                    delete_key("32-bit")
                else:
                    refuse_32(True)
                run = self.start()
                dialog = self.dialog(run)
                run.press(dialog["title"], "shift+Tab", "Down", "Down")
                run.wait_for(lambda s: s["dialog"]["selected"] == INDEX["de"], "Deutsch selected")
                run.press(dialog["title"], "Return")
                self.assertEqual(run.exit_status(), status)
                if setup == "refused":
                    refuse_32(False)
                state = read_state()
                self.assertEqual(state.native, "de")
                if setup == "missing":
                    self.assertFalse(key_exists("32-bit"), "the missing key was made")
                else:
                    self.assertEqual(state.bits32, "en")
                self.assertEqual(state.shortcuts, expected_shortcuts("de"))


class Dismiss(DialogCase):
    # Keys a person may use to leave the window without applying anything.
    CASES = [
        ["Escape"],
        ["alt+F4"],
        ["Tab", "Return"],                      # Enter on the Cancel button
        ["Tab", "space"],                       # the Cancel button pressed with the space bar
        ["shift+Tab", "Down", "Down", "Escape"],  # a changed selection is not applied
        # Alt+F4 while the list has the focus never reaches the window under
        # Wine (its list control swallows every Alt key but Alt+Up/Down), so
        # the focus moves on to OK first.
        ["shift+Tab", "End", "Tab", "alt+F4"],
    ]

    def test_keys_that_change_nothing(self):
        for keys in self.CASES:
            with self.subTest(keys=" ".join(keys)):
                set_code("native", "fr")
                before = read_state()
                run = self.start()
                dialog = self.dialog(run)
                run.press(dialog["title"], *keys)
                self.assertEqual(run.exit_status(), CANCELLED)
                self.assertState(read_state(), before)

    def test_cancel_clicked_changes_nothing(self):
        before = read_state()
        run = self.start()
        dialog = self.dialog(run)
        run.press(dialog["title"], "shift+Tab", "Down")
        run.wait_for(lambda s: s["dialog"]["selected"] == INDEX["fr"], "Français selected")
        run.click(child(dialog, 2)["rect"])
        self.assertEqual(run.exit_status(), CANCELLED)
        self.assertState(read_state(), before)


class DropDown(DialogCase):
    def test_the_open_list_shows_every_item(self):
        run = self.start()
        dialog = self.dialog(run)
        run.press(dialog["title"], "shift+Tab", "alt+Down")
        state = run.probe("wait-drop", STATE_TIMEOUT)
        drop = state["dropList"]
        self.assertIsNotNone(drop, "the list did not open")
        self.assertEqual(drop["count"], len(LIST))
        self.assertEqual(drop["top"], 0)
        self.assertGreaterEqual(drop["visibleItems"], len(LIST), "items hidden behind a scroll bar")
        # Escape closes the list only; a second one the window.
        run.press(dialog["title"], "Escape")
        run.wait_for(lambda s: s["dropList"] is None and s["dialog"] is not None, "the list closed, window open")
        self.close_unchanged(run, dialog)

    def test_enter_in_the_open_list_picks_without_applying(self):
        before = read_state()
        run = self.start()
        dialog = self.dialog(run)
        run.press(dialog["title"], "shift+Tab", "alt+Down")
        self.assertIsNotNone(run.probe("wait-drop", STATE_TIMEOUT)["dropList"], "the list did not open")
        run.press(dialog["title"], "Down", "Down", "Return")
        run.wait_for(lambda s: s["dialog"] and not s["dialog"]["dropped"] and s["dialog"]["selected"] == INDEX["de"],
                     "Deutsch picked, the list closed and the window still open")
        self.assertState(read_state(), before, "Enter in the list applied the language")
        run.press(dialog["title"], "Escape")
        self.assertEqual(run.exit_status(), CANCELLED)
        self.assertState(read_state(), before)


class NotInstalled(DialogCase):
    # (user locale, texts of that locale)
    CASES = [("en_US.UTF-8", "en"), ("de_DE.UTF-8", "de")]

    def test_message_box_then_status_1605_and_nothing_written(self):
        for locale, texts in self.CASES:
            with self.subTest(locale=locale):
                self.reset()
                delete_key("native")
                delete_key("32-bit")
                before = read_state()
                run = self.start(locale=locale)
                state = run.shown()
                self.assertIsNone(state["dialog"], "the language window came with the message box")
                box = state["messageBox"]
                self.assertIsNotNone(box)
                self.assertEqual(box["caption"], TEXTS[texts][3])
                self.assertEqual(box["text"], TEXTS[texts][2])
                run.press(box["caption"], "Return")
                self.assertEqual(run.exit_status(), NOT_INSTALLED)
                self.assertFalse(key_exists("native"), "the product key was made")
                self.assertState(read_state(), before)


class Messages(DialogCase):
    """The message boxes of a run that shows a window: the usage text, and a
    log that cannot be written (a run that nobody sees shows none)."""

    def test_usage_in_the_window_language(self):
        for locale, first_line in (("en_US.UTF-8", "Switches the user-interface language of TessaroCAD."),
                                   ("de_DE.UTF-8", "Stellt die Sprache der TessaroCAD-Benutzeroberfläche um.")):
            with self.subTest(locale=locale):
                before = read_state()
                run = self.start(locale=locale, args=("/?",))
                box = run.shown()["messageBox"]
                self.assertIsNotNone(box, "no usage text")
                self.assertTrue(box["text"].startswith(first_line + "\n"), box["text"])
                self.assertIn("Parlox.exe [/check] [/log:", box["text"])
                run.press(box["caption"], "Return")
                self.assertEqual(run.exit_status(), APPLIED)
                self.assertState(read_state(), before)

    def test_a_log_that_cannot_be_written_is_told_and_nothing_changes(self):
        before = read_state()
        log = "C:\\no such folder\\parlox.log"
        run = self.start(args=(f"/log:{log}",))
        box = run.shown()["messageBox"]
        self.assertIsNotNone(box, "no message")
        self.assertEqual(box["text"], "The log file cannot be opened for appending, so nothing was changed:\n" + log)
        self.assertEqual(box["caption"], TEXTS["en"][0])
        run.press(box["caption"], "Return")
        self.assertEqual(run.exit_status(), LOG_FAILED)
        self.assertState(read_state(), before)


class CommandLine(DialogCase):
    """Command lines that refuse to run, or show the usage, where a window could be shown."""

    # Arguments that end the run with 1639 and show nothing, not even the window.
    REFUSED = [("/x",), ("/qn",), ("/check", "de", "/?"), ("--check", "de"), ("/chek", "de"), ("/wait:abc",)]

    def test_refused_command_lines_show_nothing_and_change_nothing(self):
        before = read_state()
        for args in self.REFUSED:
            with self.subTest(args=" ".join(args)):
                run = self.start(args=args)
                self.assertEqual(run.exit_status(), BAD_COMMAND_LINE)
                state = run.probe()
                self.assertFalse(state["dialog"] or state["messageBox"], "a window was shown")
                self.assertState(read_state(), before)

    def test_the_usage_with_a_code_changes_nothing(self):
        before = read_state()
        run = self.start(args=("de", "/?"))
        box = run.shown()["messageBox"]
        self.assertIsNotNone(box, "no usage text")
        self.assertIn("Parlox.exe [/check] [/log:", box["text"])
        run.press(box["caption"], "Return")
        self.assertEqual(run.exit_status(), APPLIED)
        self.assertState(read_state(), before)


class AutoLanguage(DialogCase):
    """`Parlox.exe auto` without a display-language policy or welcome-screen
    setting takes the code from the system preferred UI language, which Wine
    takes from LC_ALL of the program. The locales are compiled into a folder
    of the test's own (LOCPATH): under a locale the host lacks, Wine could not
    write the shortcuts' names outside ASCII. The prefix's server is restarted
    between languages, and after them."""

    # (locale, the system preferred UI language's name, the code it gives)
    CASES = [
        ("ja_JP", "ja-JP", "ja"),
        ("de_AT", "de-AT", "de"),
        ("sv_SE", "sv-SE", "en (a language without a code of its own)"),
    ]

    @classmethod
    def setUpClass(cls):
        cls.locales = tempfile.mkdtemp(prefix="parlox-locales-")
        for name, *_ in cls.CASES:
            subprocess.run(["localedef", "-i", name, "-f", "UTF-8", os.path.join(cls.locales, name + ".UTF-8")],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    @classmethod
    def tearDownClass(cls):
        restart_wineserver()
        shutil.rmtree(cls.locales, ignore_errors=True)

    def run_auto(self, locale, *args):
        restart_wineserver()
        log = os.path.join(os.environ["WINEPREFIX"], "drive_c", "parlox-auto.log")
        if os.path.exists(log):
            os.remove(log)
        run = self.start(locale=locale + ".UTF-8", locale_path=self.locales,
                         args=(*args, "auto", "/log:C:\\parlox-auto.log"))
        status = run.exit_status()
        with open(log, encoding="utf-8-sig") as f:
            return status, f.read()

    def test_auto_stores_the_code_of_the_system_ui_language(self):
        for locale, name, code_said in self.CASES:
            code = code_said.split()[0]
            with self.subTest(locale=locale):
                self.reset()
                set_code("native", "fr")
                set_code("32-bit", "fr")
                status, log = self.run_auto(locale)
                self.assertEqual(status, APPLIED, log)
                self.assertIn(f"auto: the system preferred UI language is \"{name}\", which gives code {code_said}",
                              log)
                restart_wineserver()
                self.assertState(read_state(), State(code, code, expected_shortcuts(code)))
                # A check under the same language finds nothing left to do.
                status, log = self.run_auto(locale, "/check")
                self.assertEqual(status, APPLIED, log)


def restart_wineserver():
    """Ends the prefix's server and starts it again, staying up as the
    sandbox's does (a server that comes and goes makes every later program
    start slowly); each program then brings its own locale. The helper ends
    with it and starts again when next asked."""
    HELPER.stop()
    for option in ("-k", "-w", "-p"):
        subprocess.run(["wineserver", option], env=plain_environment(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)


class WaitForAnotherRun(DialogCase):
    """OK while another run holds the machine: the window says so, stays
    responsive, and goes on once the other run ends or is cancelled."""

    def hold_lock(self):
        """Holds Parlox's lock from another process, as a run would, until release() is called."""
        out = tempfile.TemporaryFile()
        holder = subprocess.Popen(["wine", os.path.join(BIN, "parlox-lockholder.exe"), "--as-parlox"],
                                  env=plain_environment(), stdin=subprocess.PIPE, stdout=out,
                                  stderr=subprocess.STDOUT)

        def release():
            if holder.stdin and not holder.stdin.closed:
                holder.stdin.close()
            try:
                holder.wait(timeout=WINDOW_TIMEOUT)
            except subprocess.TimeoutExpired:
                holder.kill()
                holder.wait()
            out.close()

        self.addCleanup(release)
        deadline = time.monotonic() + WINDOW_TIMEOUT
        while True:
            out.seek(0)
            text = out.read().decode("utf-8", "replace")
            if "held" in text:
                return release
            if holder.poll() is not None or time.monotonic() > deadline:
                self.fail(f"the lock holder did not take the lock: {text}")
            time.sleep(0.1)

    def choose_german_and_wait(self, run):
        dialog = self.dialog(run)
        run.press(dialog["title"], "shift+Tab", "Down", "Down")
        run.wait_for(lambda s: s["dialog"]["selected"] == INDEX["de"], "Deutsch selected")
        run.press(dialog["title"], "Return")
        # The probe reads the window through its own thread: an answer shows it is not frozen.
        run.wait_for(lambda s: s["dialog"]["prompt"] == WAITING, "the window saying that it waits")
        return dialog

    def test_cancel_while_waiting_changes_nothing(self):
        before = read_state()
        self.hold_lock()
        run = self.start(args=("/wait:120",))
        dialog = self.choose_german_and_wait(run)
        run.click(child(dialog, 2)["rect"])
        self.assertEqual(run.exit_status(), CANCELLED)
        self.assertState(read_state(), before)

    def test_a_wait_that_runs_out_changes_nothing(self):
        before = read_state()
        self.hold_lock()
        run = self.start(args=("/wait:5",))
        self.choose_german_and_wait(run)
        self.assertEqual(run.exit_status(), BUSY)
        self.assertState(read_state(), before)

    def test_the_run_goes_on_once_the_other_ends(self):
        release = self.hold_lock()
        run = self.start()
        self.choose_german_and_wait(run)
        time.sleep(1)  # a few retries that find the lock still held
        self.assertIsNone(run.process.poll(), "the window ended while the lock was held")
        release()
        self.assertEqual(run.exit_status(), APPLIED)
        self.assertState(read_state(), State("de", "de", expected_shortcuts("de")))


class WindowLanguage(DialogCase):
    # (LC_ALL, user locale it gives, texts shown); every other window
    # language is checked in-process.
    CASES = [
        ("en_US.UTF-8", 0x0409, "en"),
        ("de_DE.UTF-8", 0x0407, "de"),
        ("ja_JP.UTF-8", 0x0411, "ja"),
    ]

    def test_title_and_prompt_follow_the_user_locale(self):
        for locale, lcid, texts in self.CASES:
            with self.subTest(locale=locale):
                run = self.start(locale=locale)
                dialog = self.dialog(run)
                self.assertEqual(run.user_locale(), lcid, "Wine's user locale for LC_ALL")
                self.assertEqual((dialog["title"], dialog["prompt"]), TEXTS[texts][:2])
                self.assertEqual((dialog["ok"], dialog["cancel"]), ("OK", "Cancel"))
                self.assertEqual(dialog["items"], [name for name, _ in LIST])
                self.close_unchanged(run, dialog)


class PlantedSatellite(DialogCase):
    """A satellite library is taken from the program's folder only."""

    # (user locale, name planted, where it is planted, texts shown)
    CASES = [
        ("en_US.UTF-8", "Tonix_EN.dll", "working folder", "en"),
        ("de_DE.UTF-8", "Tonix_DE.dll", "working folder", "en"),
        # The same file beside the program is taken: the planted texts would show.
        ("en_US.UTF-8", "Tonix_EN.dll", "program folder", "fr"),
    ]

    def test_only_the_program_folder_is_searched(self):
        drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        for locale, name, where, texts in self.CASES:
            with self.subTest(locale=locale, name=name, where=where):
                program = os.path.join(drive_c, "parlox-alone")
                working = os.path.join(drive_c, "planted")
                for folder in (program, working):
                    shutil.rmtree(folder, ignore_errors=True)
                    os.makedirs(folder)
                # Parlox.exe without its satellites; a French library under the locale's name.
                shutil.copy(os.path.join(BIN, "Parlox.exe"), program)
                shutil.copy(os.path.join(BIN, "Tonix_FR.dll"),
                            os.path.join(working if where == "working folder" else program, name))
                run = self.start(locale=locale, exe=os.path.join(program, "Parlox.exe"), cwd=working)
                dialog = self.dialog(run)
                self.assertEqual((dialog["title"], dialog["prompt"]), TEXTS[texts][:2])
                self.close_unchanged(run, dialog)


def main():
    global BIN
    if len(sys.argv) < 2:
        sys.exit("usage: dialog_tests.py BIN_FOLDER [unittest arguments]")
    BIN = os.path.abspath(sys.argv[1])
    for variable in ("WINEPREFIX", "DISPLAY"):
        if not os.environ.get(variable):
            sys.exit(f"dialog_tests.py: {variable} is not set; run it inside tests/support/sandbox.sh")
    for program in ("Parlox.exe", "dlgprobe.exe", "winstatus.exe", "parlox-lockholder.exe", "Tonix_FR.dll"):
        if not os.path.isfile(os.path.join(BIN, program)):
            sys.exit(f"dialog_tests.py: {program} is not in {BIN}")
    HELPER.ask("unmanaged")
    arguments = sys.argv[2:]
    if arguments[:1] == ["--part"] and len(arguments) == 2:
        part, parts = (int(n) for n in arguments[1].split("/"))
        if not 1 <= part <= parts:
            sys.exit(f"dialog_tests.py: no part {part} of {parts}")

        def cases(suite):
            for item in suite:
                yield from cases(item) if isinstance(item, unittest.TestSuite) else [item]

        every = list(cases(unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])))
        share = unittest.TestSuite(every[part - 1::parts])
        print(f"part {part} of {parts}: {share.countTestCases()} of {len(every)} cases", flush=True)
        result = unittest.TextTestRunner(verbosity=2).run(share)
        sys.exit(0 if result.wasSuccessful() else 1)
    program = unittest.main(module=__name__, argv=[sys.argv[0], *arguments], verbosity=2, exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
