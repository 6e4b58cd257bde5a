#!/usr/bin/env python3
"""The deployment guide, docs/deploying.md, against the source tree and the
release zip:
  - every relative link resolves in the repository, and as it would inside
    the release zip's folder (the program, its 13 libraries, README.md,
    THIRD-PARTY-NOTICES.txt, SHA256SUMS, docs/deploying.md,
    docs/deploying-msi.md, docs/releasing.md, docs/dialog-en.png and the
    whole deploy/ folder);
  - the status table (after "<!-- statuses -->") holds exactly the program's
    exit statuses, each with its Windows Installer name, as run/ExitStatus.h
    defines them (the names resolved through the toolchain's winerror.h);
  - every engine's return-code table (after "<!-- return codes: ENGINE -->")
    names every status a switch can give, 0 as success, 1605 as not
    applicable and never as a failure, 1618 as retried, 1602, 1603, 1622 and
    1639 as failures, and gives each cause of 1603 in the program's words:
    the status's own meaning in run/ExitStatus.h and every cause the
    program's sources give where they end a run with it, each up to its
    first colon or bracket;
  - the engine-limit table (after "<!-- engine limits -->") gives, for each
    engine, the /wait: and the tries that its example really uses (read from
    the example, which must pass its wait to every switch), a worst case of
    wait times tries (plus the pauses between tries), and that worst case
    within the engine's limit wherever the table gives one.

    check_guide.py SOURCE_DIR

Prints "ok - ..." and "FAIL - ..." lines; exits 1 when any check fails."""

import os
import re
import sys

WINERROR = "/usr/share/mingw-w64/include/winerror.h"

failures = 0


def report(ok, name):
    global failures
    failures += not ok
    print(f"{'ok' if ok else 'FAIL'} - {name}")


def zip_files(source):
    """Paths inside the release zip's folder, relative to it."""
    files = {"Parlox.exe", "README.md", "THIRD-PARTY-NOTICES.txt", "SHA256SUMS", "docs/deploying.md",
             "docs/deploying-msi.md", "docs/releasing.md", "docs/dialog-en.png"}
    files |= {f"Tonix_{code}.dll" for code in "EN DE FR IT ES PT JA PL CS HU KO CN TW".split()}
    for folder, _, names in os.walk(os.path.join(source, "deploy")):
        for name in names:
            files.add(os.path.relpath(os.path.join(folder, name), source).replace(os.sep, "/"))
    return files


def check_links(source, guide):
    in_zip = zip_files(source)
    folders_in_zip = {os.path.dirname(path) for path in in_zip}
    folders_in_zip |= {f.rsplit("/", 1)[0] for f in list(folders_in_zip) if "/" in f}
    links = re.findall(r"\]\(([^)\s]+)\)", guide)
    relative = [link for link in links if not re.match(r"^[a-z]+:|^#", link)]
    report(len(relative) > 0, "guide: has relative links")
    for link in sorted(set(relative)):
        target = link.split("#", 1)[0]
        in_repo = os.path.normpath(os.path.join(source, "docs", target))
        report(os.path.exists(in_repo), f"guide: link {link} resolves in the repository")
        inside = os.path.normpath(os.path.join("docs", target)).replace(os.sep, "/")
        report(not inside.startswith("..") and (inside in in_zip or inside in folders_in_zip),
               f"guide: link {link} resolves inside the release zip")


def table_after(guide, marker):
    """The rows (lists of cells) of the first table after the marker line."""
    lines = guide.splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip() == marker)
    rows = []
    for line in lines[start + 1:]:
        line = line.strip()
        if not line.startswith("|"):
            if rows:
                break
            continue
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows[2:]  # without the header and its rule


def program_statuses(source):
    """{status: Windows Installer name or ""} from run/ExitStatus.h."""
    values = {}
    with open(WINERROR, encoding="utf-8", errors="replace") as f:
        for name, value in re.findall(r"#define\s+(ERROR_\w+)\s+(?:__MSABI_LONG\()?(\d+)L?\)?", f.read()):
            values.setdefault(name, int(value))
    with open(os.path.join(source, "run", "ExitStatus.h"), encoding="utf-8") as f:
        header = f.read()
    enum = re.search(r"enum ExitStatus[^{]*\{(.*?)\};", header, re.S).group(1)
    statuses = {}
    for value in re.findall(r"^\s*Status\w+\s*=\s*(\w+)\s*,", enum, re.M):
        if value.isdigit():
            statuses[int(value)] = ""
        else:
            statuses[values[value]] = value
    return statuses


def failure_causes(source):
    """The causes of 1603 as the program words them, each up to its first
    colon or bracket: StatusFailed's meaning in run/ExitStatus.h, and each
    cause (a Cause... constant of that header, or a text of its own) that a
    source under app/, run/ or ui/ sets within three lines of StatusFailed."""
    with open(os.path.join(source, "run", "ExitStatus.h"), encoding="utf-8") as f:
        header = f.read()
    texts = {name: "".join(re.findall(r'L"((?:[^"\\]|\\.)*)"', body))
             for name, body in re.findall(r'constexpr std::wstring_view (Cause\w+)\s*=\s*((?:L"(?:[^"\\]|\\.)*"\s*)+);', header)}
    meaning = re.search(r'\{StatusFailed,\s*L"([^"]*)"', header)
    causes = [meaning.group(1)] if meaning else []
    for folder in ("app", "run", "ui"):
        for name in sorted(os.listdir(os.path.join(source, folder))):
            if not name.endswith(".cpp"):
                continue
            with open(os.path.join(source, folder, name), encoding="utf-8") as f:
                lines = f.read().splitlines()
            for number, line in enumerate(lines):
                if "StatusFailed" not in line or line.strip().startswith("//"):
                    continue
                near = "\n".join(lines[max(0, number - 3):number + 4])
                causes += [texts[c] for c in re.findall(r"\b(Cause\w+)\b", near) if c in texts]
                causes += re.findall(r'cause = L"([^"]*)"', near)
    short = []
    for cause in causes:
        cut = re.split(r"[:(]", cause, maxsplit=1)[0].strip()
        if cut and cut not in short:
            short.append(cut)
    return short


def check_status_table(source, guide):
    statuses = program_statuses(source)
    report(len(statuses) >= 8, f"run/ExitStatus.h: {len(statuses)} statuses read")
    rows = table_after(guide, "<!-- statuses -->")
    table = {int(row[0]): row[1].strip("`") for row in rows}
    report(len(rows) == len(table), "guide: each status once in the status table")
    report(table == statuses, "guide: the status table is the program's" +
           ("" if table == statuses else f" ({sorted(table.items())} against {sorted(statuses.items())})"))
    return statuses


def check_return_code_tables(guide, statuses, causes):
    markers = re.findall(r"^\s*(<!-- return codes: (.+?) -->)\s*$", guide, re.M)
    report(len(markers) >= 6, f"guide: {len(markers)} return-code tables")
    # What a switch can answer: every status but the check's 1.
    needed = set(statuses) - {1}
    rules = [
        (0, re.compile(r"success", re.I), None, "0 as success"),
        (1605, re.compile(r"not applicable", re.I), re.compile(r"fail", re.I), "1605 as not applicable, not a failure"),
        (1618, re.compile(r"retr", re.I), None, "1618 as retried"),
    ] + [(status, re.compile(r"fail", re.I), None, f"{status} as a failure") for status in (1602, 1603, 1622, 1639)]
    for marker, engine in markers:
        rows = table_after(guide, marker)
        handling = {}
        for row in rows:
            for status in re.findall(r"\b(\d{1,4})\b", row[0]):
                handling[int(status)] = " | ".join(row[1:])
        missing = sorted(needed - set(handling))
        report(not missing, f"{engine}: the return-code table names every status{' but ' + str(missing) if missing else ''}")
        for status, wanted, unwanted, what in rules:
            text = handling.get(status, "")
            ok = bool(wanted.search(text)) and not (unwanted and unwanted.search(text))
            report(ok, f"{engine}: treats {what}" + ("" if ok else f" (\"{text}\")"))
        failed = re.sub(r"\s+", " ", handling.get(1603, "").replace("`", "")).lower()
        unnamed = [cause for cause in causes if cause.lower() not in failed]
        report(not unnamed, f"{engine}: 1603's causes in the program's words" +
               (f"; lacks {unnamed}" if unnamed else ""))


def example_timing(path):
    """(wait, tries, pause between tries) as the example sets them, or a
    text saying what is missing."""
    with open(path, encoding="utf-8-sig") as f:
        text = f.read()
    pause = 0
    if path.endswith(".cmd"):
        wait = re.search(r'^set "PARLOX_WAIT=(\d+)"', text, re.M)
        tries = re.search(r'^set "PARLOX_TRIES=(\d+)"', text, re.M)
        passes = "/wait:%PARLOX_WAIT%" in text
        tries = int(tries.group(1)) if tries else None
    elif path.endswith(".ps1"):
        wait = re.search(r"^\$Wait = (\d+)$", text, re.M)
        tries = re.search(r"^\$Tries = (\d+)$", text, re.M)
        passes = '"/wait:$Wait"' in text
        tries = int(tries.group(1)) if tries else 1
    else:
        wait = re.search(r"^    parlox_wait: (\d+)$", text, re.M)
        retries = re.search(r"^    parlox_busy_retries: (\d+)$", text, re.M)
        delay = re.search(r"^          delay: (\d+)$", text, re.M)
        passes = '"/wait:{{ parlox_wait }}"' in text
        tries = int(retries.group(1)) + 1 if retries else None
        pause = int(delay.group(1)) if delay else 0
    if not wait or tries is None:
        return "sets no wait or no tries"
    if not passes:
        return "does not pass its wait to the switch"
    return int(wait.group(1)), tries, pause


def seconds(text):
    """The first duration in a cell (\"450 s\", \"10 min\", \"1 h\"), in seconds, or None."""
    found = re.search(r"\b(\d+) (s|min|h)\b", text)
    if not found:
        return None
    return int(found.group(1)) * {"s": 1, "min": 60, "h": 3600}[found.group(2)]


def check_engine_limits(source, guide):
    rows = table_after(guide, "<!-- engine limits -->")
    report(len(rows) >= 6, f"guide: the engine-limit table has {len(rows)} engines")
    examples = set()
    for row in rows:
        engine, example, limit, wait, tries, worst = row[:6]
        name = re.search(r"`([^`]+)`", example)
        path = os.path.join(source, "deploy", name.group(1)) if name else ""
        if not name or not os.path.isfile(path):
            report(False, f"{engine}: the engine-limit table names an example under deploy/ ({example})")
            continue
        examples.add(name.group(1))
        timing = example_timing(path)
        if isinstance(timing, str):
            report(False, f"{engine}: {name.group(1)} {timing}")
            continue
        real_wait, real_tries, pause = timing
        report(0 <= real_wait <= 3600, f"{engine}: {name.group(1)} waits {real_wait} s, within 0 to 3600")
        report(wait.strip("`") == f"/wait:{real_wait}",
               f"{engine}: the table's {wait} is what {name.group(1)} passes (/wait:{real_wait})")
        report(tries == str(real_tries), f"{engine}: the table's {tries} tries are {name.group(1)}'s ({real_tries})")
        total = real_wait * real_tries + pause * (real_tries - 1)
        report(seconds(worst) == total, f"{engine}: the worst case \"{worst}\" is {total} s")
        allowed = seconds(limit)
        if allowed is not None:
            report(total <= allowed, f"{engine}: the worst case, {total} s, fits the limit of {allowed} s")
    # Every example that runs a switch is in the table.
    for name in ("parlox-switch.cmd", "intune/remediation-remediate.ps1", "configmgr/remediate-parlox.ps1",
                 "ansible/parlox.yml", "powershell/Invoke-Parlox.ps1"):
        report(name in examples, f"guide: the engine-limit table has {name}")


def main(source):
    with open(os.path.join(source, "docs", "deploying.md"), encoding="utf-8") as f:
        guide = f.read()
    check_links(source, guide)
    statuses = check_status_table(source, guide)
    causes = failure_causes(source)
    report(len(causes) >= 4, f"the program's causes of 1603: {causes}")
    check_return_code_tables(guide, statuses, causes)
    check_engine_limits(source, guide)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
