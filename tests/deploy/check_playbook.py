#!/usr/bin/env python3
"""What `ansible-playbook --syntax-check` leaves out: every task's options are
options of its module (or aliases of them), as the installed collections
document them, and every condition parses as a Jinja expression.

    check_playbook.py PLAYBOOK

Prints one line per problem and exits 1 when there is any."""

import json
import subprocess
import sys

import jinja2
import yaml
from ansible.parsing.mod_args import ModuleArgsParser

CONDITIONS = ("when", "failed_when", "changed_when", "until")


def tasks(play):
    for section in ("pre_tasks", "tasks", "post_tasks", "handlers"):
        yield from walk(play.get(section) or [])


def walk(items):
    for task in items:
        if any(key in task for key in ("block", "rescue", "always")):
            for key in ("block", "rescue", "always"):
                yield from walk(task.get(key) or [])
        else:
            yield task


def module_options(name, cache={}):
    if name not in cache:
        out = subprocess.run(["ansible-doc", "-j", "-t", "module", name],
                             capture_output=True, text=True, check=True).stdout
        doc = json.loads(out)[name]["doc"]
        known = set()
        for option, details in (doc.get("options") or {}).items():
            known.add(option)
            known.update(details.get("aliases") or [])
        cache[name] = known
    return cache[name]


def conditions(task):
    for key in CONDITIONS:
        value = task.get(key)
        for expression in value if isinstance(value, list) else [value]:
            if isinstance(expression, str):
                yield key, expression


def main(path):
    with open(path, encoding="utf-8") as f:
        plays = yaml.safe_load(f)
    problems = []
    environment = jinja2.Environment()
    for play in plays:
        for task in tasks(play):
            label = task.get("name", "(unnamed task)")
            action, args, _ = ModuleArgsParser(task).parse()
            known = module_options(action)
            if "key_value" in known:
                continue  # set_fact: its options are the facts it sets
            for option in args:
                if option.startswith("_") and option != "_raw_params":
                    continue
                if option == "_raw_params" and "cmd" in known:
                    continue
                if option not in known:
                    problems.append(f"{label}: {action} has no option {option!r}")
            for key, expression in conditions(task):
                try:
                    environment.parse("{{ " + expression + " }}")
                except jinja2.TemplateSyntaxError as error:
                    problems.append(f"{label}: {key} does not parse: {error}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
