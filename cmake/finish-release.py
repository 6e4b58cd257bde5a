"""Last touches to the staged release folder before CPack zips it, in two
steps with the signing between them (cmake/finish-release.cmake):

    finish-release.py examples FOLDER [VERSION]
    finish-release.py sums FOLDER

examples:
- The release's version goes into the one line of each example that holds
  it (`$Version = '...'` in a PowerShell script, `set "PARLOX_VERSION=..."`
  in a batch file, `parlox_version: ...` in the playbook), and every name of
  a release folder in deploy/ (Parlox-<version>-win64, in comments, examples
  and the scheduled task) becomes this release's: the staged folder each
  script looks for is then always the zip's own. (Without VERSION, as the
  examples hold it.)
- Each engine script that takes no parameters and holds its language code in
  one line `$Code = 'xx'` (detection and remediation scripts) gets a ready
  copy per code, deploy/by-code/CODE/<its path under deploy/>, with that line
  alone changed: the engines pass such a script no parameters, and a signed
  script cannot be edited. Those that run Parlox (`$parlox`) get one for
  `auto` too, deploy/by-code/auto/...: only Parlox can tell which code auto
  stands for on a machine, so a script that reads the registry alone has no
  such copy.
- Batch files (.cmd, .bat) get Windows line ends: cmd.exe can miss a label in
  a file with bare LF line ends.
- PowerShell files (.ps1, .psm1, .psd1) get a UTF-8 byte-order mark: without
  it Windows PowerShell 5.1 reads them in the machine's ANSI code page and
  garbles anything beyond ASCII. (A signature is made over these bytes, so
  this comes before the signing.)

sums:
- SHA256SUMS lists the SHA-256 of every other file, in sha256sum's format,
  so that `sha256sum -c SHA256SUMS` checks the folder.

The repository keeps the examples as written (the deployment guide prints
them); copies and conversions depend on their bytes alone, so the zip stays
reproducible.
"""
import hashlib
import pathlib
import re
import sys

BOM = b'\xef\xbb\xbf'
CRLF_SUFFIXES = {'.cmd', '.bat'}
BOM_SUFFIXES = {'.ps1', '.psm1', '.psd1'}
CODES = 'en de fr it es pt ja pl cs hu ko cn tw'.split()
# The display language a machine gives its users, resolved by Parlox.
AUTO = 'auto'
RUNS_PARLOX = b'$parlox'
BY_CODE = 'by-code'
CODE_LINE = re.compile(rb"^\$Code = '[a-z]{2}'(\r?)$", re.M)
# Each kind of example's one line of the version, and how it uses it.
VERSION_LINES = {
    '.ps1': (re.compile(rb"^\$Version = '[0-9.]+'(\r?)$", re.M), b"$Version = '%s'", b'$Version'),
    '.cmd': (re.compile(rb'^set "PARLOX_VERSION=[0-9.]+"(\r?)$', re.M), b'set "PARLOX_VERSION=%s"', b'%PARLOX_VERSION%'),
    '.yml': (re.compile(rb'^    parlox_version: [0-9.]+(\r?)$', re.M), b'    parlox_version: %s', b'parlox_version }}'),
}
RELEASE_NAME = re.compile(rb'Parlox-[0-9][0-9.]*-win64')
TEXT_SUFFIXES = {'.ps1', '.cmd', '.bat', '.yml', '.xml', '.md', '.txt'}


def fail(message: str) -> None:
    sys.exit(f'finish-release.py: {message}')


def per_code_sources(deploy: pathlib.Path) -> list[pathlib.Path]:
    """The scripts under deploy/ whose language code is one line to set."""
    found = []
    for path in sorted(deploy.rglob('*.ps1')):
        if path.relative_to(deploy).parts[0] == BY_CODE:
            continue
        count = len(CODE_LINE.findall(path.read_bytes()))
        if count > 1:
            fail(f'{path} sets $Code {count} times: no copy could differ in its code alone')
        if count == 1:
            found.append(path)
    return found


def set_version(deploy: pathlib.Path, version: str) -> None:
    """The release's version into every example under deploy/."""
    if not re.fullmatch(r'[0-9]+(\.[0-9]+){0,3}', version):
        fail(f'{version!r} is no version')
    release = b'Parlox-' + version.encode() + b'-win64'
    for path in sorted(p for p in deploy.rglob('*') if p.is_file() and p.suffix.lower() in TEXT_SUFFIXES):
        data = path.read_bytes()
        line = VERSION_LINES.get(path.suffix.lower())
        if line:
            pattern, form, use = line
            count = len(pattern.findall(data))
            if count > 1 or (use in data and count != 1):
                fail(f'{path} sets its version {count} times: it must set it once')
            data = pattern.sub(lambda m: form % version.encode() + m.group(1), data)
        data = RELEASE_NAME.sub(release, data)
        path.write_bytes(data)


def make_copies(deploy: pathlib.Path) -> None:
    if (deploy / BY_CODE).exists():
        fail(f'{deploy / BY_CODE} exists already: the examples hold no such folder')
    for source in per_code_sources(deploy):
        data = source.read_bytes()
        for code in CODES + ([AUTO] if RUNS_PARLOX in data else []):
            copy = deploy / BY_CODE / code / source.relative_to(deploy)
            copy.parent.mkdir(parents=True, exist_ok=True)
            copy.write_bytes(CODE_LINE.sub(lambda m: b"$Code = '" + code.encode() + b"'" + m.group(1), data, count=1))


def convert(path: pathlib.Path) -> None:
    data = path.read_bytes()
    suffix = path.suffix.lower()
    if suffix not in CRLF_SUFFIXES | BOM_SUFFIXES:
        return
    try:
        data[len(BOM) if data.startswith(BOM) else 0:].decode('utf-8')
    except UnicodeDecodeError as error:
        fail(f'{path} is not UTF-8 ({error})')
    if suffix in CRLF_SUFFIXES:
        new = data.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')
    else:
        new = data if data.startswith(BOM) else BOM + data
    if new != data:
        path.write_bytes(new)


def files(folder: pathlib.Path, sums: pathlib.Path) -> list[pathlib.Path]:
    return sorted((p for p in folder.rglob('*') if p.is_file() and p != sums),
                  key=lambda p: p.relative_to(folder).as_posix())


def examples(folder: pathlib.Path, version: str | None) -> None:
    deploy = folder / 'deploy'
    if deploy.is_dir():
        if version is not None:
            set_version(deploy, version)
        make_copies(deploy)
    for path in files(folder, folder / 'SHA256SUMS'):
        convert(path)


def write_sums(folder: pathlib.Path) -> None:
    sums = folder / 'SHA256SUMS'
    lines = []
    for path in files(folder, sums):
        name = path.relative_to(folder).as_posix()
        # sha256sum writes such names escaped, which other tools do not read.
        if '\\' in name or '\n' in name:
            fail(f'a backslash or a line break in the name {name!r}')
        lines.append(f'{hashlib.sha256(path.read_bytes()).hexdigest()}  {name}\n')
    sums.write_bytes(''.join(lines).encode('utf-8'))


def main() -> None:
    if len(sys.argv) in (3, 4) and sys.argv[1] == 'examples':
        examples(pathlib.Path(sys.argv[2]), sys.argv[3] if len(sys.argv) == 4 else None)
    elif len(sys.argv) == 3 and sys.argv[1] == 'sums':
        write_sums(pathlib.Path(sys.argv[2]))
    else:
        sys.exit('usage: finish-release.py examples FOLDER [VERSION] | sums FOLDER')


if __name__ == '__main__':
    main()
