#!/usr/bin/env python3
"""The playbook's decisions, taken from the playbook and worked out by
Ansible's own templating and conditionals, for each state a host can be in:
whether Parlox is staged, and where; a copy an earlier run left unfinished;
a copy that stops midway. The staged folder is a Parlox to run only once a
whole copy was moved into it: a play that copied straight into it, or ran a
half-made copy, fails its case.

    playbook_state.py PLAYBOOK

The tasks are walked in order as Ansible walks them for one host: a block's
`when`, each task's `when`, `register` (a skipped task registers a skipped
result), `failed_when`, `changed_when` and `until`/`retries`. Only what a
module would answer is made up here: win_reg_stat from the registry state,
win_stat from whether Parlox is staged, win_command's rc and standard output
(Parlox's result line, with the steps it counts, and in some cases another
line around it that holds the result line's words after its start) from a
table of the statuses Parlox gives, one per try, and win_powershell's removal of staged folders
from the folders a host holds.

Each host where Parlox ran must end with "Tell Parlox's result", whose msg
is the last result line Parlox wrote (that of the switch where it ran);
"changed" must follow the line's count of steps.

Prints one line per case and exits 1 when any case fails."""

import sys

import yaml
from ansible.parsing.dataloader import DataLoader
from ansible.playbook.conditional import Conditional
from ansible.template import Templar

NO_KEY = object()
NO_VALUE = object()
NOT_STARTED = None  # win_command answered without an rc: the program did not start
OLDER = "Parlox-1.0.0.9-win64"  # a release staged before this one
NEWER = "Parlox-1.0.0.100-win64"  # a release newer than this one (100 > 11 as numbers)


def version_of(name):
    """The version a staged folder's name gives, as numbers, 4 fields."""
    fields = [int(f) for f in name.split("-")[1].split(".")]
    return tuple(fields + [0] * (4 - len(fields)))


def reg_stat(state):
    """win_reg_stat's answer for a key path without a value name."""
    if state is NO_KEY:
        return {"changed": False, "exists": False}
    properties = {}
    if state is not NO_VALUE:
        kind, value = state if isinstance(state, tuple) else ("REG_SZ", state)
        properties["LANGCODE"] = {"type": kind, "value": value, "raw_value": value}
    return {"changed": False, "exists": True, "properties": properties, "sub_keys": []}


class Host:
    """One host's run of the play: the registry views, whether Parlox is
    staged before the run, check mode, and the statuses Parlox answers: the
    check's, then one per try of the switch."""

    def __init__(self, play, view64, view32, code, check_mode, staged, check_rc, run_rcs,
                 partial=None, copy_breaks=False, others=None, extra_vars=None, around=((), ())):
        self.loader = DataLoader()
        self.variables = dict(play.get("vars") or {})
        self.variables.update(parlox_code=code, ansible_check_mode=check_mode, playbook_dir="/pb",
                              inventory_hostname="PC-0042")
        self.variables.update(extra_vars or {})
        # Other staged folders under parlox_home: name -> its Parlox.exe runs.
        self.others = dict(others or {})
        # The last result line Parlox wrote (None: a run that gave none), and
        # the msg of each "Tell Parlox's result".
        self.last_line = None
        self.messages = []
        self.views = {"64": view64, "32": view32}
        self.check_mode = check_mode
        self.staged = staged
        # The `.partial` folder: None (none), "empty", "half" or "whole".
        self.partial = partial
        self.copy_breaks = copy_breaks
        self.icacls = []
        self.check_rc = check_rc
        # Each switch's status, or (status, steps its result line counts).
        self.run_rcs = [rc if isinstance(rc, tuple) else (rc, 21 if rc == 0 else 0) for rc in run_rcs]
        # Lines of standard output before and after Parlox's result line.
        self.around = around
        self.outcome = {}  # task name -> (ran, attempts, changed, failed)
        self.ran = []  # the Parlox.exe of each run

    def templar(self, extra=None):
        variables = dict(self.variables)
        variables.update(extra or {})
        return Templar(loader=self.loader, variables=variables), variables

    def condition(self, expressions, extra=None):
        if expressions is None:
            return True
        conditional = Conditional(loader=self.loader)
        conditional.when = expressions if isinstance(expressions, list) else [expressions]
        templar, variables = self.templar(extra)
        return conditional.evaluate_conditional(templar, variables)

    def module_answer(self, task, action, arguments):
        """What the module would answer, as a registered result."""
        if action == "ansible.windows.win_reg_stat":
            view = "32" if "WOW6432Node" in arguments["path"] else "64"
            return reg_stat(self.views[view])
        folder = self.templar()[0].template(self.variables["parlox_folder"])
        if action == "ansible.windows.win_file" and arguments["path"] == folder + ".partial":
            if arguments["state"] == "absent":
                changed, self.partial = self.partial is not None, self.partial if self.check_mode else None
            else:
                changed = self.partial is None
                if not self.check_mode and self.partial is None:
                    self.partial = "empty"
            return {"changed": changed}
        if action == "ansible.windows.win_copy":
            if arguments["dest"] != folder + ".partial\\":
                raise AssertionError(f"copies into {arguments['dest']}, not into {folder}.partial")
            if self.partial is None and not self.check_mode:
                raise AssertionError("copies into a .partial folder nobody made")
            if self.copy_breaks:
                self.partial = "half"
                return {"failed": True, "changed": True, "msg": "the connection broke"}
            if not self.check_mode:
                self.partial = "whole"
            return {"changed": True}
        own = version_of(self.templar()[0].template(self.variables["parlox_release"]))
        if action == "ansible.windows.win_powershell" and "Above" in arguments["parameters"]:
            # The newest release staged whole above the one given: in check
            # mode too (it changes nothing).
            above = version_of(f"Parlox-{arguments['parameters']['Above']}-win64")
            newer = sorted((version_of(n), n) for n in self.others
                           if not n.endswith(".partial") and version_of(n) > above)
            return {"changed": False, "result": newer[-1][1].split("-")[1] if newer else ""}
        if action == "ansible.windows.win_powershell" and "Home_" in arguments["parameters"]:
            if self.check_mode:
                return {"skipped": True, "changed": False}
            home = self.templar()[0].template(self.variables["parlox_home"])
            parameters = arguments["parameters"]
            if parameters["Home_"] != home:
                raise AssertionError(f"removes folders under {parameters['Home_']}")
            limit = version_of(f"Parlox-{parameters['Version']}-win64")
            through = str(parameters["Through"]) == "True"
            if not through and not self.staged and not any(version_of(n) == limit for n in self.others):
                raise AssertionError("removes the older releases before the one that runs is staged")
            goes = lambda name: version_of(name) < limit or (through and version_of(name) == limit)
            removed = [name for name, running in self.others.items() if not running and goes(name)]
            for name in removed:
                del self.others[name]
            if self.staged and (own < limit or (through and own == limit)):
                self.staged = False
                removed.append("this release")
            return {"changed": bool(removed)}
        if action == "ansible.windows.win_powershell":
            if self.check_mode:
                return {"skipped": True, "changed": False}
            if arguments["parameters"] != {"Partial": folder + ".partial", "Folder": folder}:
                raise AssertionError(f"moves {arguments['parameters']}")
            if self.partial != "whole":
                return {"failed": True, "changed": False, "msg": f"the .partial folder is {self.partial}"}
            self.staged, self.partial = True, None
            return {"changed": True}
        if action == "ansible.windows.win_stat":
            if arguments["path"] != folder + "\\Parlox.exe":
                raise AssertionError(f"looks for {arguments['path']}")
            return {"changed": False, "stat": {"exists": self.staged}}
        if action == "ansible.windows.win_command" and arguments["argv"][0].lower().endswith("icacls.exe"):
            if self.check_mode:
                return {"skipped": True, "changed": False}
            self.icacls.append(arguments["argv"])
            return {"rc": 0, "changed": True, "stdout": "", "stderr": ""}
        if action == "ansible.windows.win_command":
            home = self.templar()[0].template(self.variables["parlox_home"])
            newer = sorted((version_of(n), n) for n in self.others if not n.endswith(".partial") and version_of(n) > own)
            runs = f"{home}\\{newer[-1][1]}\\Parlox.exe" if newer else folder + "\\Parlox.exe"
            if arguments["argv"][0] != runs:
                raise AssertionError(f"runs {arguments['argv'][0]}, not {runs}")
            if not self.staged and not newer:
                raise AssertionError("runs a Parlox that was never moved into place whole")
            self.ran.append(arguments["argv"][0])
            checking = "/check" in arguments["argv"]
            if not checking and self.check_mode:
                return {"skipped": True, "changed": False, "msg": "check mode not supported"}
            if not checking:
                wait = f"/wait:{self.variables['parlox_wait']}"
                if wait not in arguments["argv"]:
                    raise AssertionError(f"a switch without {wait}: {arguments['argv']}")
            rc, steps = (self.check_rc, 21 if self.check_rc == 1 else 0) if checking else self.run_rcs.pop(0)
            if rc is NOT_STARTED:
                self.last_line = None
                return {"failed": True, "changed": False, "msg": "The system cannot find the file specified"}
            self.last_line = (f"result: mode={'check' if checking else 'run'} code={self.variables['parlox_code']} "
                              f"views=64:en,32:en change={steps} removed=0 left=0 status={rc} (what it means)")
            before, after = ("".join(line + "\r\n" for line in lines) for lines in self.around)
            return {"rc": rc, "changed": True, "stdout": before + self.last_line + "\r\n" + after, "stderr": ""}
        if action == "ansible.builtin.debug":
            if task["name"] == "Tell Parlox's result":
                self.messages.append(arguments["msg"])
            return {"changed": False, "msg": arguments["msg"]}
        return {"changed": False}

    def run_task(self, task, block_vars):
        name = task["name"]
        extra = dict(block_vars)
        extra.update(task.get("vars") or {})
        if not self.condition(task.get("when"), extra):
            if "register" in task:
                self.variables[task["register"]] = {"skipped": True, "changed": False}
            self.outcome[name] = (False, 0, False, False)
            return
        action = next(k for k in task if "." in k and k.split(".")[0] in ("ansible", "community"))
        templar, _ = self.templar(extra)
        if action == "ansible.builtin.set_fact":
            for fact, expression in task[action].items():
                value = templar.template(expression)
                if isinstance(value, str) and value.strip() in ("True", "False"):
                    value = value.strip() == "True"
                self.variables[fact] = value
            self.outcome[name] = (True, 1, False, False)
            return
        if "loop" in task:
            # Every item's arguments must template; such tasks here only make folders.
            for item in templar.template(task["loop"]):
                self.templar(dict(extra, item=item))[0].template(task[action])
            self.outcome[name] = (True, 1, False, False)
            return
        arguments = templar.template(task[action])
        retries = int(templar.template(task.get("retries", 0))) if "until" in task else 0
        attempts = 0
        while True:
            attempts += 1
            result = self.module_answer(task, action, arguments)
            register = task.get("register")
            if register:
                self.variables[register] = result
            if "changed_when" in task:
                result["changed"] = self.condition(task["changed_when"], extra)
            if "failed_when" in task:
                result["failed"] = self.condition(task["failed_when"], extra)
            if register:
                self.variables[register] = result
            if "until" not in task or self.condition(task["until"], extra) or attempts > retries:
                break
        if "until" in task and not self.condition(task["until"], extra):
            result["failed"] = True
        self.outcome[name] = (True, attempts, bool(result.get("changed")), bool(result.get("failed")))
        if result.get("failed"):
            raise TaskFailed(name)

    def run(self, tasks, block_vars=None):
        """A failed task ends the host's run, after the block's `always`."""
        for task in tasks:
            if "block" in task:
                try:
                    if self.condition(task.get("when")):
                        self.run(task["block"], task.get("vars") or {})
                    else:
                        for inner in task["block"]:
                            self.outcome[inner["name"]] = (False, 0, False, False)
                finally:
                    self.run(task.get("always") or [])
            else:
                self.run_task(task, block_vars or {})

    def summary(self):
        """(check ran, switch tries, changed tasks, failed)"""
        checked = self.outcome.get("Check what a switch would change", (False,))[0]
        tries = self.outcome.get("Switch the language", (False, 0))[1]
        changed = sorted(name for name, (_, _, c, _) in self.outcome.items() if c)
        failed = any(f for (_, _, _, f) in self.outcome.values())
        return checked, tries, changed, failed


class TaskFailed(Exception):
    pass


MAKE = "Make a folder for the copy"
CLEAR = "Remove a copy that an earlier run left unfinished"
COPY = "Copy Parlox into a folder of its own"
MOVE = "Move the copy into place"
ICACLS = "Give the log's folder to Administrators and SYSTEM alone"
# Staging where no Parlox is staged yet; in check mode nothing is made, and
# the modules say what they would do.
STAGE = [MAKE, COPY, MOVE]
STAGE_CHECK = [MAKE, COPY]
CHECK = "Check what a switch would change"
OTHERS = "Remove the older releases' staged folders"
REMOVE = "Remove the staged Parlox of this release and older ones"
TELL = "Tell what the registry says (check mode, Parlox not staged yet)"
SWITCH = "Switch the language"

# (case, 64-bit view, 32-bit view, code, check mode, staged before, check rc,
#  switch rcs) -> (check ran, switch tries, changed tasks, failed)
CASES = [
    ("not installed", NO_KEY, NO_KEY, "de", False, False, 0, [], (False, 0, [], False)),
    ("not installed, check mode", NO_KEY, NO_KEY, "de", True, False, 0, [], (False, 0, [], False)),
    ("switched, staged", "de", "de", "de", False, True, 0, [], (True, 0, [], False)),
    ("repaired: registry switched, check finds work", "de", "de", "de", False, True, 1, [0],
     (True, 1, [SWITCH], False)),
    ("English, first run", "en", "en", "de", False, False, 1, [0], (True, 1, STAGE + [SWITCH], False)),
    ("only the 32-bit build", NO_KEY, "en", "de", False, True, 1, [0], (True, 1, [SWITCH], False)),
    ("check mode: a switch would change something", "en", "en", "de", True, True, 1, [],
     (True, 0, [CHECK], False)),
    ("check mode: nothing to change", "de", "de", "de", True, True, 0, [], (True, 0, [], False)),
    ("check mode, not staged: registry says not switched", "en", "en", "de", True, False, 0, [],
     (False, 0, STAGE_CHECK + [TELL], False)),
    ("check mode, not staged: registry says switched", "de", "de", "de", True, False, 0, [],
     (False, 0, STAGE_CHECK, False)),
    ("check mode, not staged: code given in capitals", "de", "de", "DE", True, False, 0, [],
     (False, 0, STAGE_CHECK, False)),
    ("check mode, not staged: stored in capitals", "DE", "de", "de", True, False, 0, [],
     (False, 0, STAGE_CHECK, False)),
    ("check mode, not staged: a view without the value", NO_VALUE, "de", "de", True, False, 0, [],
     (False, 0, STAGE_CHECK + [TELL], False)),
    ("check mode, not staged: a value of another type", ("REG_DWORD", 1), "de", "de", True, False, 0, [],
     (False, 0, STAGE_CHECK + [TELL], False)),
    ("check mode, not staged: only the 64-bit build, switched", "de", NO_KEY, "de", True, False, 0, [],
     (False, 0, STAGE_CHECK, False)),
    # What auto or a tag stands for only Parlox can tell: never the registry.
    ("check mode, not staged: auto, registry holds a code", "de", "de", "auto", True, False, 0, [],
     (False, 0, STAGE_CHECK + [TELL], False)),
    ("check mode, not staged: a tag, registry holds its code", "de", "de", "de-AT", True, False, 0, [],
     (False, 0, STAGE_CHECK + [TELL], False)),
    ("auto, staged: Parlox's check decides", "en", "en", "auto", False, True, 1, [0], (True, 1, [SWITCH], False)),
    ("busy at the check, the switch waits and succeeds", "en", "en", "de", False, True, 1618, [0],
     (True, 1, [SWITCH], False)),
    ("busy once, then switched", "en", "en", "de", False, True, 1, [1618, 0], (True, 2, [SWITCH], False)),
    ("busy through every try", "en", "en", "de", False, True, 1, [1618, 1618, 1618], (True, 3, [], True)),
    ("TessaroCAD gone at the check", "en", "en", "de", False, True, 1605, [], (True, 0, [], False)),
    ("TessaroCAD gone at the switch", "en", "en", "de", False, True, 1, [1605], (True, 1, [], False)),
    ("a view refuses the write", "en", "en", "de", False, True, 1, [1603], (True, 1, [], True)),
    ("unknown code", "en", "en", "xx", False, True, 1639, [], (True, 0, [], True)),
    ("log cannot be opened", "en", "en", "de", False, True, 1622, [], (True, 0, [], True)),
    ("Parlox does not start", "en", "en", "de", False, True, NOT_STARTED, [], (True, 0, [], True)),
    ("Parlox does not start for the switch", "en", "en", "de", False, True, 1, [NOT_STARTED],
     (True, 1, [], True)),
    # "changed" follows the switch's result line, whatever its status.
    ("a view refuses the write after the shortcuts were relabelled", "en", "en", "de", False, True, 1, [(1603, 20)],
     (True, 1, [SWITCH], True)),
    ("TessaroCAD gone at the switch, its shortcuts relabelled", "en", "en", "de", False, True, 1, [(1605, 3)],
     (True, 1, [SWITCH], False)),
    ("a switch whose line counts no step", "de", "de", "de", False, True, 1, [(0, 0)], (True, 1, [], False)),
]

# Staging that goes wrong, or was left wrong: (case, .partial folder before,
# the copy breaks) -> (check ran, switch tries, changed tasks, failed, staged
# after, .partial folder after)
STAGING_CASES = [
    ("a copy an earlier run left unfinished is cleared and made again", "half", False,
     (True, 1, [CLEAR] + STAGE + [SWITCH], False, True, None)),
    ("an empty copy folder left over is cleared and made again", "empty", False,
     (True, 1, [CLEAR] + STAGE + [SWITCH], False, True, None)),
    ("the copy breaks midway: nothing is moved into place, nothing run", None, True,
     (False, 0, [MAKE, COPY], True, False, "half")),
]


# Standard output with another line that holds a result line's words, not at
# its start: only the line that starts with "result: mode=" is read, for the
# steps ("changed") and for the msg.
# (case, check mode, check rc, switch rcs, lines before the result line, lines
#  after it) -> changed tasks
ECHO = ("echo: result: mode=run code=de views=64:en,32:en change=7 removed=0 left=0 status=0 (not Parlox's)",)
OUTPUT_CASES = [
    ("such a line before the switch's result line counts no step", False, 1, [(0, 0)], ECHO, (), []),
    ("such a line after the switch's result line is not the msg", False, 1, [(0, 21)], (), ECHO, [SWITCH]),
    ("check mode: such a line around the check's result line counts no step", True, 0, [], ECHO, ECHO, []),
]


# Releases: (case, other staged folders and whether their Parlox runs, staged
# before, extra vars) -> (changed tasks, failed, staged after, other folders after)
RELEASE_CASES = [
    ("a new release replaces the staged older one", {OLDER: False}, False, {},
     (STAGE + [OTHERS, SWITCH], False, True, {})),
    ("an older release whose Parlox runs stays until a later play", {OLDER: True}, False, {},
     (STAGE + [SWITCH], False, True, {OLDER: True})),
    ("an older release left beside this staged one goes", {OLDER: False}, True, {},
     ([OTHERS, SWITCH], False, True, {})),
    ("parlox_remove: every staged release goes, nothing else runs", {OLDER: False}, True, {"parlox_remove": True},
     ([REMOVE], False, False, {})),
    # An older playbook where a newer release is staged: the newer Parlox
    # runs and stays, nothing is copied, no older folder stays.
    ("a newer release staged: its Parlox runs, nothing is staged", {NEWER: False}, False, {},
     ([SWITCH], False, False, {NEWER: False})),
    ("a newer release staged beside this one: this one goes, the newer stays", {NEWER: False, OLDER: False}, True, {},
     ([OTHERS, SWITCH], False, False, {NEWER: False})),
    ("a newer release's copy under way is no Parlox to run", {NEWER + ".partial": False}, False, {},
     (STAGE + [SWITCH], False, True, {NEWER + ".partial": False})),
    ("parlox_remove: a newer release stays", {NEWER: False, OLDER: False}, True, {"parlox_remove": True},
     ([REMOVE], False, False, {NEWER: False})),
]


def main(path):
    with open(path, encoding="utf-8") as f:
        play = yaml.safe_load(f)[0]
    failures = 0

    def outcome(host):
        try:
            host.run(play["tasks"])
        except TaskFailed:
            pass
        except Exception as error:  # a template that does not evaluate, or an unsafe step
            return f"error: {error}"
        return host.summary()

    def tell(ok, case, got, expected):
        nonlocal failures
        failures += not ok
        detail = "" if ok else f": got {got}, expected {expected}"
        print(f"{'ok' if ok else 'FAIL'} - playbook: {case}{detail}")

    def sort_changed(expected):  # the summary lists the changed tasks by name
        return expected[:2] + (sorted(expected[2]),) + expected[3:]

    for case, view64, view32, code, check_mode, staged, check_rc, run_rcs, expected in CASES:
        expected = sort_changed(expected)
        host = Host(play, view64, view32, code, check_mode, staged, check_rc, run_rcs)
        got = outcome(host)
        tell(got == expected, case, got, expected)
        if got == expected and expected[0]:
            # The last task tells the last result line Parlox wrote.
            wanted = [host.last_line or "Parlox gave no result line"] if check_rc is not NOT_STARTED else []
            tell(host.messages == wanted, f"{case}: the result line as the msg", host.messages, wanted)
        if not check_mode and got == expected and expected[0]:
            # Every host that was checked has its log's folder made private.
            wanted = [["icacls.exe", "C:\\Program Files\\Parlox\\Logs", "/inheritance:r", "/grant:r",
                       "*S-1-5-32-544:(OI)(CI)F", "*S-1-5-18:(OI)(CI)F"]]
            tell(host.icacls == wanted, f"{case}: the log's folder to Administrators and SYSTEM alone",
                 host.icacls, wanted)
    for case, partial, copy_breaks, expected in STAGING_CASES:
        expected = sort_changed(expected)
        host = Host(play, "en", "en", "de", False, False, 1, [0], partial=partial, copy_breaks=copy_breaks)
        got = outcome(host)
        if not isinstance(got, str):
            got = got + (host.staged, host.partial)
        tell(got == expected, case, got, expected)
    for case, check_mode, check_rc, run_rcs, before, after, expected in OUTPUT_CASES:
        host = Host(play, "en", "en", "de", check_mode, True, check_rc, run_rcs, around=(before, after))
        got = outcome(host)
        if not isinstance(got, str):
            got = (got[2], host.messages)
        expected = (sorted(expected), [host.last_line])
        tell(got == expected, case, got, expected)
    for case, others, staged, extra, expected in RELEASE_CASES:
        expected = (sorted(expected[0]),) + expected[1:]
        host = Host(play, "en", "en", "de", False, staged, 1, [0], others=others, extra_vars=extra)
        got = outcome(host)
        if not isinstance(got, str):
            got = (got[2], got[3], host.staged, host.others)
        tell(got == expected, case, got, expected)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
