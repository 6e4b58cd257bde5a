#!/usr/bin/env python3
"""The playbook's own test of whether a host already has the language, taken
from the playbook and worked out by Ansible's templating over what
win_reg_stat answers for each registry view.

    playbook_state.py PLAYBOOK

Prints one line per case and exits 1 when any case fails."""

import sys

import yaml
from ansible.parsing.dataloader import DataLoader
from ansible.template import Templar

NO_KEY = object()
NO_VALUE = object()


def reg_stat(state):
    """win_reg_stat's answer for a key path without a value name."""
    if state is NO_KEY:
        return {"changed": False, "exists": False}
    properties = {}
    if state is not NO_VALUE:
        kind, value = state if isinstance(state, tuple) else ("REG_SZ", state)
        properties["LANGCODE"] = {"type": kind, "value": value, "raw_value": value}
    return {"changed": False, "exists": True, "properties": properties, "sub_keys": []}


# (case, 64-bit view, 32-bit view, parlox_code, the host already has it)
CASES = [
    ("both views hold the code", "de", "de", "de", True),
    ("the code given in capitals", "de", "de", "DE", True),
    ("only the 64-bit build installed", "de", NO_KEY, "de", True),
    ("only the 32-bit build installed", NO_KEY, "de", "de", True),
    ("the 32-bit view holds another code", "de", "en", "de", False),
    ("the 64-bit view holds another code", "en", "de", "de", False),
    ("a view holds the key without the value", NO_VALUE, "de", "de", False),
    ("a value of another type", ("REG_DWORD", 1), "de", "de", False),
    ("TessaroCAD not installed", NO_KEY, NO_KEY, "de", False),
    ("another code wanted", "de", "de", "fr", False),
]


def main(path):
    with open(path, encoding="utf-8") as f:
        play = yaml.safe_load(f)[0]
    task = next(t for t in play["tasks"] if "ansible.builtin.set_fact" in t)
    expression = task["ansible.builtin.set_fact"]["parlox_in_state"]
    failures = 0
    for case, view64, view32, code, expected in CASES:
        variables = dict(task.get("vars") or {})
        variables.update(parlox_view64=reg_stat(view64), parlox_view32=reg_stat(view32), parlox_code=code)
        answer = Templar(loader=DataLoader(), variables=variables).template(expression)
        in_state = answer if isinstance(answer, bool) else str(answer).strip().lower() == "true"
        ok = in_state == expected
        failures += not ok
        print(f"{'ok' if ok else 'FAIL'} - playbook: {case}: already set = {in_state}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
