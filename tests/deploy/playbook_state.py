#!/usr/bin/env python3
"""The playbook's decisions, taken from the playbook and worked out by
Ansible's own templating and conditionals, for each state a host can be in.

    playbook_state.py PLAYBOOK

The tasks are walked in order as Ansible walks them for one host: a block's
`when`, each task's `when`, `register` (a skipped task registers a skipped
result), `failed_when`, `changed_when` and `until`/`retries`. Only what a
module would answer is made up here: win_reg_stat from the registry state,
win_stat from whether Parlox is staged, win_command's rc from a table of the
statuses Parlox gives, one per try.

Prints one line per case and exits 1 when any case fails."""

import sys

import yaml
from ansible.parsing.dataloader import DataLoader
from ansible.playbook.conditional import Conditional
from ansible.template import Templar

NO_KEY = object()
NO_VALUE = object()
NOT_STARTED = None  # win_command answered without an rc: the program did not start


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

    def __init__(self, play, view64, view32, code, check_mode, staged, check_rc, run_rcs):
        self.loader = DataLoader()
        self.variables = dict(play.get("vars") or {})
        self.variables.update(parlox_code=code, ansible_check_mode=check_mode, playbook_dir="/pb",
                              inventory_hostname="PC-0042")
        self.views = {"64": view64, "32": view32}
        self.check_mode = check_mode
        self.staged = staged
        self.check_rc = check_rc
        self.run_rcs = list(run_rcs)
        self.outcome = {}  # task name -> (ran, attempts, changed, failed)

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
        if action == "ansible.windows.win_copy":
            if not self.check_mode:
                self.staged = True
            return {"changed": True}
        if action == "ansible.windows.win_stat":
            return {"changed": False, "stat": {"exists": self.staged}}
        if action == "ansible.windows.win_command":
            checking = "/check" in arguments["argv"]
            if not checking and self.check_mode:
                return {"skipped": True, "changed": False, "msg": "check mode not supported"}
            rc = self.check_rc if checking else self.run_rcs.pop(0)
            if rc is NOT_STARTED:
                return {"failed": True, "changed": False, "msg": "The system cannot find the file specified"}
            return {"rc": rc, "changed": True, "stdout": "", "stderr": ""}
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
                self.variables[fact] = value if isinstance(value, bool) else str(value).strip() == "True"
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

    def run(self, tasks, block_vars=None):
        for task in tasks:
            if "block" in task:
                if self.condition(task.get("when")):
                    self.run(task["block"], task.get("vars") or {})
                else:
                    for inner in task["block"]:
                        self.outcome[inner["name"]] = (False, 0, False, False)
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


STAGE = "Stage Parlox"
CHECK = "Check what a switch would change"
TELL = "Tell what the registry says (check mode, Parlox not staged yet)"
SWITCH = "Switch the language"

# (case, 64-bit view, 32-bit view, code, check mode, staged before, check rc,
#  switch rcs) -> (check ran, switch tries, changed tasks, failed)
CASES = [
    ("not installed", NO_KEY, NO_KEY, "de", False, False, 0, [], (False, 0, [], False)),
    ("not installed, check mode", NO_KEY, NO_KEY, "de", True, False, 0, [], (False, 0, [], False)),
    ("switched, staged", "de", "de", "de", False, True, 0, [], (True, 0, [STAGE], False)),
    ("repaired: registry switched, check finds work", "de", "de", "de", False, True, 1, [0],
     (True, 1, [STAGE, SWITCH], False)),
    ("English, first run", "en", "en", "de", False, False, 1, [0], (True, 1, [STAGE, SWITCH], False)),
    ("only the 32-bit build", NO_KEY, "en", "de", False, True, 1, [0], (True, 1, [STAGE, SWITCH], False)),
    ("check mode: a switch would change something", "en", "en", "de", True, True, 1, [],
     (True, 0, [CHECK, STAGE], False)),
    ("check mode: nothing to change", "de", "de", "de", True, True, 0, [], (True, 0, [STAGE], False)),
    ("check mode, not staged: registry says not switched", "en", "en", "de", True, False, 0, [],
     (False, 0, [STAGE, TELL], False)),
    ("check mode, not staged: registry says switched", "de", "de", "de", True, False, 0, [],
     (False, 0, [STAGE], False)),
    ("check mode, not staged: code given in capitals", "de", "de", "DE", True, False, 0, [],
     (False, 0, [STAGE], False)),
    ("check mode, not staged: stored in capitals", "DE", "de", "de", True, False, 0, [],
     (False, 0, [STAGE], False)),
    ("check mode, not staged: a view without the value", NO_VALUE, "de", "de", True, False, 0, [],
     (False, 0, [STAGE, TELL], False)),
    ("check mode, not staged: a value of another type", ("REG_DWORD", 1), "de", "de", True, False, 0, [],
     (False, 0, [STAGE, TELL], False)),
    ("check mode, not staged: only the 64-bit build, switched", "de", NO_KEY, "de", True, False, 0, [],
     (False, 0, [STAGE], False)),
    ("busy at the check, the switch waits and succeeds", "en", "en", "de", False, True, 1618, [0],
     (True, 1, [STAGE, SWITCH], False)),
    ("busy once, then switched", "en", "en", "de", False, True, 1, [1618, 0], (True, 2, [STAGE, SWITCH], False)),
    ("busy through every try", "en", "en", "de", False, True, 1, [1618, 1618, 1618], (True, 3, [STAGE], True)),
    ("TessaroCAD gone at the check", "en", "en", "de", False, True, 1605, [], (True, 0, [STAGE], False)),
    ("TessaroCAD gone at the switch", "en", "en", "de", False, True, 1, [1605], (True, 1, [STAGE], False)),
    ("a view refuses the write", "en", "en", "de", False, True, 1, [1603], (True, 1, [STAGE], True)),
    ("unknown code", "en", "en", "xx", False, True, 1639, [], (True, 0, [STAGE], True)),
    ("log cannot be opened", "en", "en", "de", False, True, 1622, [], (True, 0, [STAGE], True)),
    ("Parlox does not start", "en", "en", "de", False, True, NOT_STARTED, [], (True, 0, [STAGE], True)),
    ("Parlox does not start for the switch", "en", "en", "de", False, True, 1, [NOT_STARTED],
     (True, 1, [STAGE], True)),
]


def main(path):
    with open(path, encoding="utf-8") as f:
        play = yaml.safe_load(f)[0]
    failures = 0
    for case, view64, view32, code, check_mode, staged, check_rc, run_rcs, expected in CASES:
        host = Host(play, view64, view32, code, check_mode, staged, check_rc, run_rcs)
        try:
            host.run(play["tasks"])
            got = host.summary()
        except Exception as error:  # a template that does not evaluate is a failure too
            got = f"error: {error}"
        ok = got == expected
        failures += not ok
        detail = "" if ok else f": got {got}, expected {expected}"
        print(f"{'ok' if ok else 'FAIL'} - playbook: {case}{detail}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
