"""Last touches to the staged release folder before CPack zips it.

- Batch files (.cmd, .bat) get Windows line ends: cmd.exe can miss a label in
  a file with bare LF line ends.
- PowerShell files (.ps1, .psm1, .psd1) get a UTF-8 byte-order mark: without
  it Windows PowerShell 5.1 reads them in the machine's ANSI code page and
  garbles anything beyond ASCII.
- SHA256SUMS lists the SHA-256 of every other file, in sha256sum's format,
  so that `sha256sum -c SHA256SUMS` checks the folder.

The repository keeps the examples as written (the deployment guide prints
them); the conversion depends on their bytes alone, so the zip stays
reproducible.
    finish-release.py FOLDER
"""
import hashlib
import pathlib
import sys

BOM = b'\xef\xbb\xbf'
CRLF_SUFFIXES = {'.cmd', '.bat'}
BOM_SUFFIXES = {'.ps1', '.psm1', '.psd1'}


def convert(path: pathlib.Path) -> None:
    data = path.read_bytes()
    suffix = path.suffix.lower()
    if suffix not in CRLF_SUFFIXES | BOM_SUFFIXES:
        return
    try:
        data[len(BOM) if data.startswith(BOM) else 0:].decode('utf-8')
    except UnicodeDecodeError as error:
        sys.exit(f'finish-release.py: {path} is not UTF-8 ({error})')
    if suffix in CRLF_SUFFIXES:
        new = data.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')
    else:
        new = data if data.startswith(BOM) else BOM + data
    if new != data:
        path.write_bytes(new)


def main() -> None:
    folder = pathlib.Path(sys.argv[1])
    sums = folder / 'SHA256SUMS'
    files = sorted((p for p in folder.rglob('*') if p.is_file() and p != sums),
                   key=lambda p: p.relative_to(folder).as_posix())
    lines = []
    for path in files:
        convert(path)
        name = path.relative_to(folder).as_posix()
        # sha256sum writes such names escaped, which other tools do not read.
        if '\\' in name or '\n' in name:
            sys.exit(f'finish-release.py: a backslash or a line break in the name {name!r}')
        lines.append(f'{hashlib.sha256(path.read_bytes()).hexdigest()}  {name}\n')
    sums.write_bytes(''.join(lines).encode('utf-8'))


if __name__ == '__main__':
    main()
