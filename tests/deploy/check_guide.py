#!/usr/bin/env python3
"""The deployment guide, docs/deploying.md, against the source tree and the
release zip:
  - every relative link resolves in the repository, and as it would inside
    the release zip's folder (the program, its 13 libraries, README.md,
    THIRD-PARTY-NOTICES.txt, SHA256SUMS, docs/deploying.md, docs/releasing.md,
    docs/dialog-en.png and the whole deploy/ folder);
  - the status table (after "<!-- statuses -->") holds exactly the program's
    exit statuses, each with its Windows Installer name, as ui/ExitStatus.h
    defines them (the names resolved through the toolchain's winerror.h);
  - every engine's return-code table (after "<!-- return codes: ENGINE -->")
    names every status a switch can give, 0 as success, 1605 as not
    applicable and never as a failure, 1618 as retried, 1602, 1603, 1622 and
    1639 as failures.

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
             "docs/releasing.md", "docs/dialog-en.png"}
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
    """{status: Windows Installer name or ""} from ui/ExitStatus.h."""
    values = {}
    with open(WINERROR, encoding="utf-8", errors="replace") as f:
        for name, value in re.findall(r"#define\s+(ERROR_\w+)\s+(?:__MSABI_LONG\()?(\d+)L?\)?", f.read()):
            values.setdefault(name, int(value))
    with open(os.path.join(source, "ui", "ExitStatus.h"), encoding="utf-8") as f:
        header = f.read()
    enum = re.search(r"enum ExitStatus[^{]*\{(.*?)\};", header, re.S).group(1)
    statuses = {}
    for value in re.findall(r"^\s*Status\w+\s*=\s*(\w+)\s*,", enum, re.M):
        if value.isdigit():
            statuses[int(value)] = ""
        else:
            statuses[values[value]] = value
    return statuses


def check_status_table(source, guide):
    statuses = program_statuses(source)
    report(len(statuses) >= 8, f"ui/ExitStatus.h: {len(statuses)} statuses read")
    rows = table_after(guide, "<!-- statuses -->")
    table = {int(row[0]): row[1].strip("`") for row in rows}
    report(len(rows) == len(table), "guide: each status once in the status table")
    report(table == statuses, "guide: the status table is the program's" +
           ("" if table == statuses else f" ({sorted(table.items())} against {sorted(statuses.items())})"))
    return statuses


def check_return_code_tables(guide, statuses):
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


def main(source):
    with open(os.path.join(source, "docs", "deploying.md"), encoding="utf-8") as f:
        guide = f.read()
    check_links(source, guide)
    statuses = check_status_table(source, guide)
    check_return_code_tables(guide, statuses)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
