#!/usr/bin/env python3
"""Host-side helpers of bench/bench.sh: one process for work that would
otherwise start thousands.

    prefix.py copy SOURCE DESTINATION
        Copies a Wine prefix for one throwaway run, as tests/support/sandbox.sh
        does: program files (libraries, executables, fonts, ...), which Wine
        only reads, as hard links and every other file as a real copy, so that
        nothing a run writes (registry, shortcuts) reaches the source.

    prefix.py add-links TEMPLATE FOLDER COUNT
        Writes COUNT copies of the shortcut file TEMPLATE into FOLDER under
        names that sort before ("Abacus 0001") and after ("Zeta 0002") the
        product's own shortcuts, with 64-bit (" (64).lnk") and 32-bit (".lnk")
        endings in turn: a quarter of each kind.
"""
import os
import shutil
import sys

LINKED = ('.dll', '.exe', '.nls', '.drv', '.sys', '.ocx', '.acm', '.cpl', '.tlb', '.ax', '.ds', '.ttf', '.fon',
          '.msstyles')


def copy_prefix(source, destination):
    os.mkdir(destination)
    shutil.copystat(source, destination)
    with os.scandir(source) as entries:
        for entry in entries:
            target = os.path.join(destination, entry.name)
            if entry.is_symlink():
                os.symlink(os.readlink(entry.path), target)
            elif entry.is_dir():
                copy_prefix(entry.path, target)
            elif entry.name.lower().endswith(LINKED):
                os.link(entry.path, target)
            else:
                shutil.copy2(entry.path, target)


def extra_name(i):
    """The i-th extra shortcut's name (i from 0): before/after, 64/32 in turn."""
    stem = 'Abacus' if i % 2 == 0 else 'Zeta'
    ending = ' (64).lnk' if (i // 2) % 2 == 0 else '.lnk'
    return f'{stem} {i + 1:04d}{ending}'


def add_links(template, folder, count):
    with open(template, 'rb') as f:
        data = f.read()
    for i in range(count):
        with open(os.path.join(folder, extra_name(i)), 'xb') as f:
            f.write(data)


def main(argv):
    if len(argv) == 3 and argv[0] == 'copy':
        copy_prefix(argv[1], argv[2])
    elif len(argv) == 4 and argv[0] == 'add-links':
        add_links(argv[1], argv[2], int(argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv[1:])
