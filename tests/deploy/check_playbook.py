#!/usr/bin/env python3
"""What `ansible-playbook --syntax-check` leaves out: every task's options are
options of its module (or aliases of them), as the installed collections
document them, and every condition parses as a Jinja expression. And what
the play must do the safe way:
  - every copy goes into a `.partial` folder, which a later task moves into
    place (Move-Item from that folder to the folder without `.partial`), and
    no task but that move writes into the staged folder itself;
  - the log's folder gets an access list of Administrators and SYSTEM alone,
    by SID, with nothing inherited (icacls /inheritance:r /grant:r).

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


ICACLS = ["/inheritance:r", "/grant:r", "*S-1-5-32-544:(OI)(CI)F", "*S-1-5-18:(OI)(CI)F"]


def staging_problems(play):
    """The copy into `.partial`, its move into place, and the log folder's
    access list, read from the tasks in order."""
    problems = []
    partials = []  # the `.partial` folders copied into, not yet moved
    moved = []
    private_log = False
    for task in tasks(play):
        label = task.get("name", "(unnamed task)")
        action, args, _ = ModuleArgsParser(task).parse()
        if action == "ansible.windows.win_copy":
            dest = str(args.get("dest", ""))
            if not dest.endswith(".partial\\"):
                problems.append(f"{label}: copies straight into {dest!r}, not into a .partial folder")
            else:
                partials.append(dest[:-1])
        elif action == "ansible.windows.win_powershell":
            parameters = args.get("parameters") or {}
            script = str(args.get("script", ""))
            if "Move-Item -LiteralPath $Partial -Destination $Folder" in script:
                partial, folder = str(parameters.get("Partial")), str(parameters.get("Folder"))
                if partial not in partials:
                    problems.append(f"{label}: moves {partial!r}, which no task copied into")
                elif partial != folder + ".partial":
                    problems.append(f"{label}: moves {partial!r} to {folder!r}, not to its own name without .partial")
                else:
                    partials.remove(partial)
                    moved.append(folder)
        elif action == "ansible.windows.win_command":
            argv = [str(a) for a in args.get("argv") or []]
            if argv and argv[0].lower().endswith("icacls.exe"):
                private_log = argv[1:2] == ["{{ parlox_log | ansible.builtin.win_dirname }}"] and argv[2:] == ICACLS
                if not private_log:
                    problems.append(f"{label}: icacls {argv[1:]} is not the log folder's Administrators-and-SYSTEM list")
    for partial in partials:
        problems.append(f"{partial!r} is copied into but never moved into place")
    if not moved:
        problems.append("no task moves a .partial copy into place")
    if not private_log:
        problems.append("no task gives the log's folder to Administrators and SYSTEM alone")
    return problems


def main(path):
    with open(path, encoding="utf-8") as f:
        plays = yaml.safe_load(f)
    problems = []
    environment = jinja2.Environment()
    for play in plays:
        problems += staging_problems(play)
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
