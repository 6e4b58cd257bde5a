#!/usr/bin/env python3
"""What the example files under deploy/ must agree on, with the program and
with each other:
  - every "Parlox-X.Y.Z.W-win64" in deploy/, in the guide and in the
    administrators' README is the version that CMakeLists.txt gives the
    release, and that README's title names it;
  - each example that names the staged folder takes the version from one
    line of its own ($Version, PARLOX_VERSION, parlox_version), set once, to
    that version;
  - every script that runs Parlox finds it where parlox-switch.cmd stages it,
    under Program Files, and runs the newest release staged at or above its
    own version, compared as a version (field by field, as numbers), never
    a newer one refused;
  - the playbook's default release folder is the one the zip puts it in;
  - Invoke-Parlox.ps1 gives a meaning to every status of run/ExitStatus.h;
  - the scheduled task runs parlox-switch.cmd as SYSTEM at start-up after a
    delay, once the network is there, on battery too, and is started again
    when it cannot start.

    check_examples.py SOURCE_DIR

Prints "ok - ..." and "FAIL - ..." lines; exits 1 when any check fails."""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_guide  # noqa: E402
from check_guide import program_statuses, report  # noqa: E402


def read(path):
    with open(path, encoding="utf-8-sig") as f:
        return f.read()


def main(source):
    version = re.search(r"project\(Parlox VERSION ([0-9.]+)", read(os.path.join(source, "CMakeLists.txt"))).group(1)
    release = f"Parlox-{version}-win64"
    files = [os.path.join(source, "docs", "deploying.md"), os.path.join(source, "docs", "README-admin.md")]
    for folder, _, names in os.walk(os.path.join(source, "deploy")):
        files += [os.path.join(folder, name) for name in sorted(names)]
    texts = {os.path.relpath(path, source): read(path) for path in files}

    for name, text in sorted(texts.items()):
        named = set(re.findall(r"Parlox-[0-9][0-9.]*-win64", text))
        if not named:
            continue
        others = sorted(named - {release})
        report(not others, f"{name}: names the release as {release}" + (f", not {others}" if others else ""))

    admin = texts[os.path.join("docs", "README-admin.md")]
    report(admin.startswith(f"# Parlox {version} "), f"docs/README-admin.md: its title names Parlox {version}")

    # The one line of the version in each example that names the staged
    # folder, and nowhere a second one.
    version_lines = {".ps1": (r"^\$Version = '([0-9.]+)'$", "$Version"),
                     ".cmd": (r'^set "PARLOX_VERSION=([0-9.]+)"$', "%PARLOX_VERSION%"),
                     ".yml": (r"^    parlox_version: ([0-9.]+)$", "parlox_version }}")}
    for name, text in sorted(texts.items()):
        kind = version_lines.get(os.path.splitext(name)[1])
        if not kind or kind[1] not in text:
            continue
        found = re.findall(kind[0], text, re.M)
        report(found == [version], f"{name}: sets the version once, to {version}" + ("" if found == [version] else f" ({found})"))

    # Where Parlox is staged, and where the scripts that run it look for it.
    switch = texts[os.path.join("deploy", "parlox-switch.cmd")]
    report('set "PARLOX_RELEASE=Parlox-%PARLOX_VERSION%-win64"' in switch and
           'set "PARLOX_STAGED=%PARLOX_HOME%\\%PARLOX_RELEASE%"' in switch and
           'set "PARLOX_HOME=%ProgramW6432%\\Parlox"' in switch,
           f"parlox-switch.cmd stages Parlox in Program Files\\Parlox\\{release}")
    # The staged releases' folder, each release's folder by its name, its
    # version compared as a version and taken where it is this one's or newer.
    lookup = ["Join-Path $env:ProgramW6432 'Parlox'", r"'^Parlox-(\d+(\.\d+){1,3})-win64$'",
              "$newest = [version]$Version", "[version]$Matches[1] -ge $newest"]
    runners = 0
    for name, text in sorted(texts.items()):
        if name.endswith(".ps1") and "$parlox" in text:
            runners += 1
            missing = [part for part in lookup if part not in text]
            report(not missing, f"{name}: runs the newest Parlox staged at or above its version" +
                   (f" (lacks {missing})" if missing else ""))
    report(runners >= 6, f"{runners} scripts run Parlox")
    switch_lookup = ['call :compare_versions "%PARLOX_V%" "%PARLOX_RUN_VERSION%"',
                     'set "PARLOX_STAGED=%PARLOX_HOME%\\Parlox-%PARLOX_RUN_VERSION%-win64"']
    report(all(part in switch for part in switch_lookup),
           "parlox-switch.cmd runs the newest Parlox staged at or above its version")
    invoke = texts[os.path.join("deploy", "powershell", "Invoke-Parlox.ps1")]
    report('$staging = "Parlox\\Parlox-$Version-win64"' in invoke and "Join-Path $env:ProgramW6432 $Staging" in invoke,
           "Invoke-Parlox.ps1 stages in Program Files too")
    playbook = texts[os.path.join("deploy", "ansible", "parlox.yml")]
    report("    parlox_release: Parlox-{{ parlox_version }}-win64\n" in playbook and
           "    parlox_folder: '{{ parlox_home }}\\{{ parlox_release }}'\n" in playbook,
           "parlox.yml stages in Program Files too")

    # The playbook's default source, from where the zip puts the playbook
    # (deploy/ansible/ inside the release folder), is the release folder
    # itself, which holds Parlox.exe.
    source_default = re.search(r'^    parlox_source: "\{\{ playbook_dir \}\}/?(.*)"$', playbook, re.M)
    resolved = os.path.normpath(os.path.join("deploy", "ansible", source_default.group(1))) if source_default else None
    report(resolved == ".", "parlox.yml: parlox_source defaults to the release folder the playbook lies in" +
           ("" if resolved == "." else f" (it names {resolved!r} of the release folder)"))

    # Invoke-Parlox.ps1's meanings: every status the program gives.
    program = set(program_statuses(source))
    block = re.search(r"\$meanings = @\{(.*?)\n\}", invoke, re.S).group(1)
    meanings = {int(n) for n in re.findall(r"^\s*(\d+)\s*=", block, re.M)}
    missing = sorted(program - meanings)
    report(len(program) >= 8 and not missing,
           "Invoke-Parlox.ps1: a meaning for every status" + (f"; none for {missing}" if missing else ""))

    # The scheduled task.
    namespace = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
    task = ElementTree.parse(os.path.join(source, "deploy", "grouppolicy", "parlox-task.xml")).getroot()

    def value(path):
        node = task.find(path, namespace)
        return None if node is None else (node.text or "").strip()

    expected = [
        ("t:Triggers/t:BootTrigger/t:Delay", "PT2M", "starts two minutes after start-up"),
        ("t:Principals/t:Principal/t:UserId", "S-1-5-18", "runs as SYSTEM"),
        ("t:Principals/t:Principal/t:RunLevel", "HighestAvailable", "runs with the highest privileges"),
        ("t:Settings/t:RunOnlyIfNetworkAvailable", "true", "waits for the network"),
        ("t:Settings/t:DisallowStartIfOnBatteries", "false", "starts on battery"),
        ("t:Settings/t:StopIfGoingOnBatteries", "false", "keeps running on battery"),
        ("t:Settings/t:StartWhenAvailable", "true", "starts when a start was missed"),
        ("t:Settings/t:RestartOnFailure/t:Count", "3", "is started again when it cannot start"),
        ("t:Settings/t:MultipleInstancesPolicy", "IgnoreNew", "never runs twice at once"),
        ("t:Actions/t:Exec/t:Arguments", "de", "passes a code"),
    ]
    for path, wanted, what in expected:
        got = value(path)
        report(got == wanted, f"parlox-task.xml: {what}" + ("" if got == wanted else f" ({path} is {got!r})"))
    command = value("t:Actions/t:Exec/t:Command") or ""
    report(command.endswith(f"\\{release}\\deploy\\parlox-switch.cmd"), "parlox-task.xml: runs parlox-switch.cmd")
    return 1 if check_guide.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
