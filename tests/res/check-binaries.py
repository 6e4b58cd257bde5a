#!/usr/bin/env python3
"""The built binaries as a security review reads them: Parlox.exe and the 13
satellites marked for high-entropy ASLR, relocatable and NX; the program's own
code calling the stack protector's handler (the link map's cross references,
since the stripped program names no symbols) and the handler linked in; the
manifest's values; every binary's version resource; ole32's and shell32's
imports delay-loaded through the program's own hooks (the link map).
    check-binaries.py BUILD_DIR VERSION
"""
import pathlib
import re
import struct
import sys
import xml.etree.ElementTree as ET

build = pathlib.Path(sys.argv[1])
version = sys.argv[2]
bin_dir = build / 'bin'
LANGUAGES = 'EN DE FR IT ES PT JA PL CS HU KO CN TW'.split()

passed = failed = 0


def check(name, ok, detail=''):
    global passed, failed
    if ok:
        passed += 1
        print(f'ok - {name}')
    else:
        failed += 1
        print(f'FAIL - {name}' + (f'\n    {detail}' if detail else ''))


class PE:
    """The few parts of a PE file the checks read."""

    def __init__(self, path):
        self.data = data = path.read_bytes()
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        if data[pe:pe + 4] != b'PE\0\0':
            raise ValueError(f'{path}: not a PE file')
        sections, optional_size = struct.unpack_from('<H12xH', data, pe + 6)
        opt = pe + 24
        if struct.unpack_from('<H', data, opt)[0] != 0x20B:
            raise ValueError(f'{path}: not a 64-bit PE file')
        self.dll_characteristics = struct.unpack_from('<H', data, opt + 70)[0]
        count = struct.unpack_from('<I', data, opt + 108)[0]
        self.directories = [struct.unpack_from('<II', data, opt + 112 + 8 * i) for i in range(count)]
        self.sections = []
        at = opt + optional_size
        for i in range(sections):
            _, vsize, vaddr, rsize, raw = struct.unpack_from('<8sIIII', data, at + 40 * i)
            self.sections.append((vaddr, max(vsize, rsize), raw))

    def offset(self, rva):
        for vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise ValueError(f'RVA {rva:#x} in no section')

    def resources(self):
        """{(type, name): bytes} of the resource tree (first language of each)."""
        rva, size = self.directories[2]
        found = {}
        if not size:
            return found
        base = self.offset(rva)

        def entries(at):
            named, ids = struct.unpack_from('<12xHH', self.data, base + at)
            for i in range(named + ids):
                name, target = struct.unpack_from('<II', self.data, base + at + 16 + 8 * i)
                if name & 0x80000000:
                    length = struct.unpack_from('<H', self.data, base + (name & 0x7FFFFFFF))[0]
                    start = base + (name & 0x7FFFFFFF) + 2
                    name = self.data[start:start + 2 * length].decode('utf-16-le')
                yield name, target

        for kind, to_names in entries(0):
            for name, to_languages in entries(to_names & 0x7FFFFFFF):
                _, leaf = next(entries(to_languages & 0x7FFFFFFF))
                data_rva, data_size = struct.unpack_from('<II', self.data, base + leaf)
                at = self.offset(data_rva)
                found[(kind, name)] = self.data[at:at + data_size]
        return found


def version_info(blob):
    """(fixed file info fields, {string name: value}) of a VS_VERSIONINFO."""

    def node(at):
        length, value_length, kind = struct.unpack_from('<HHH', blob, at)
        end = blob.index(b'\0\0', at + 6)
        while (end - at - 6) % 2:
            end = blob.index(b'\0\0', end + 1)
        key = blob[at + 6:end].decode('utf-16-le')
        value_at = (end + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        children_at = (value_at + size + 3) & ~3
        return key, blob[value_at:value_at + size], children_at, at + length

    def children(start, end):
        at = start
        while at < end:
            key, value, inner, after = node(at)
            yield key, value, inner, after
            at = (after + 3) & ~3

    key, fixed, inner, end = node(0)
    assert key == 'VS_VERSION_INFO', key
    fields = struct.unpack('<13I', fixed)
    strings = {}
    for key, _, table_start, table_end in children(inner, end):
        if key == 'StringFileInfo':
            for _, _, start, stop in children(table_start, table_end):
                for name, value, _, _ in children(start, stop):
                    strings[name] = value.decode('utf-16-le').rstrip('\0')
    return fields, strings


RT_VERSION, RT_MANIFEST = 16, 24
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT = 0x20, 0x40, 0x100
VFT_APP, VFT_DLL = 1, 2
numbers = [int(n) for n in version.split('.')]
version_ms, version_ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]

binaries = [('Parlox.exe', VFT_APP, 'Parlox')] + [
    (f'Tonix_{lang}.dll', VFT_DLL, 'Parlox window texts: ') for lang in LANGUAGES]
for name, file_type, description in binaries:
    pe = PE(bin_dir / name)
    flags = pe.dll_characteristics
    for bit, what in [(HIGH_ENTROPY_VA, 'high-entropy ASLR'), (DYNAMIC_BASE, 'dynamic base'), (NX_COMPAT, 'NX')]:
        check(f'{name}: {what}', flags & bit, f'DllCharacteristics {flags:#06x}')
    # A dynamic base without relocations would load at its preferred base
    # only (or not at all where ASLR is forced).
    if file_type == VFT_APP:
        check(f'{name}: relocations for ASLR', pe.directories[5][1] > 0, 'no base relocation table')

    # The version resource: the program's version and names.
    blob = pe.resources().get((RT_VERSION, 1))
    if blob is None:
        check(f'{name}: a version resource', False)
        continue
    fields, strings = version_info(blob)
    check(f'{name}: fixed version {version}',
          fields[0] == 0xFEEF04BD and fields[2:6] == (version_ms, version_ls, version_ms, version_ls),
          f'fixed file info {fields}')
    check(f'{name}: file type {"application" if file_type == VFT_APP else "library"}', fields[9] == file_type,
          f'FILETYPE {fields[9]}')
    expected = {'CompanyName': 'Veltrano', 'FileVersion': version, 'ProductName': 'Parlox',
                'ProductVersion': version, 'InternalName': name, 'OriginalFilename': name}
    wrong = {k: strings.get(k) for k, v in expected.items() if strings.get(k) != v}
    check(f'{name}: version strings', not wrong, f'got {wrong}, expected {expected}')
    check(f'{name}: description', strings.get('FileDescription', '').startswith(description),
          f'FileDescription {strings.get("FileDescription")!r}')

# --- the stack protector --------------------------------------------------------

# The link map's cross references list, under each symbol, the file that
# defines it and then every file that refers to it.
map_path = build / 'Parlox.map'
link_map = map_path.read_text(errors='replace') if map_path.exists() else ''
block = re.search(r'^__stack_chk_fail\s+(\S+)\n((?:\s{20,}\S+\n)*)', link_map, re.M)
callers = re.findall(r'libparlox_core\.a\((\w+)\.cpp\.obj\)', block.group(2)) if block else []
check('Parlox.exe: the stack protector\'s handler is linked in from the runtime',
      block is not None and 'libssp' in block.group(1), 'no __stack_chk_fail defined by libssp in Parlox.map')
# The modules with buffers on the stack: the log, the command line, the
# shortcut files and the start-up.
for module in ['RunLog', 'CommandLineInfo', 'LinkFile', 'ParloxApp']:
    check(f'Parlox.exe: {module}.cpp calls __stack_chk_fail', module in callers,
          f'callers: {", ".join(callers) or "none"}')
exe = (bin_dir / 'Parlox.exe').read_bytes()
check('Parlox.exe holds the handler\'s message', b'*** stack smashing detected ***' in exe)
# The canary is seeded by the program's own constructor (app/StackGuard.cpp),
# from the system's random number generator, before libssp's.
guard = re.search(r'^__stack_chk_guard\s+(\S+)\n((?:\s{20,}\S+\n)*)', link_map, re.M)
check('Parlox.exe: the canary is libssp\'s and StackGuard.cpp seeds it',
      guard is not None and 'libssp' in guard.group(1) and 'StackGuard.cpp' in guard.group(2),
      guard.group(0) if guard else 'no __stack_chk_guard in Parlox.map')

# --- the delay-loaded libraries -------------------------------------------------

# ole32 and shell32 load at the first call into them (CMakeLists.txt): every
# function of theirs that the program calls comes from its delay-import
# library, none from the ordinary import library (which would load the
# library at start again), and the delay-load helper takes the program's own
# hooks (app/DelayLoad.cpp: the system folder alone, a defined end at a
# failure), not the runtime's empty ones.
definitions = re.findall(r'^__imp_(\w+)\s+(\S+)$', link_map, re.M)
for dll in ['ole32', 'shell32']:
    delayed = [name for name, where in definitions if f'lib{dll}-delay.a(' in where]
    ordinary = [name for name, where in definitions if re.search(rf'(^|/)lib{dll}\.a\(', where)]
    check(f'Parlox.exe: the calls into {dll}.dll are delay-loaded', delayed and not ordinary,
          f'delay-loaded: {", ".join(delayed) or "none"}; imported at start: {", ".join(ordinary) or "none"}')
for hook in ['__pfnDliNotifyHook2', '__pfnDliFailureHook2']:
    where = re.search(rf'^{hook}\s+(\S+)$', link_map, re.M)
    check(f'Parlox.exe: the delay-load helper\'s {hook} is the program\'s own',
          where is not None and 'DelayLoad.cpp' in where.group(1), f'defined by {where.group(1) if where else "nobody"}')

# --- the manifest ---------------------------------------------------------------

manifest = PE(bin_dir / 'Parlox.exe').resources().get((RT_MANIFEST, 1))
check('Parlox.exe: a manifest (resource 1)', manifest is not None)
if manifest is not None:
    root = ET.fromstring(manifest)

    def texts(tag):
        return [e.text.strip() if e.text else '' for e in root.iter() if e.tag.endswith('}' + tag)]

    def attributes(tag, attribute):
        return [e.get(attribute) for e in root.iter() if e.tag.endswith('}' + tag)]

    windows_10_and_11 = '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'
    check('manifest: supportedOS Windows 10 and 11', windows_10_and_11 in attributes('supportedOS', 'Id'),
          f'supportedOS {attributes("supportedOS", "Id")}')
    awareness = texts('dpiAwareness')
    check('manifest: Per-Monitor V2 DPI awareness first',
          bool(awareness) and awareness[0].split(',')[0].strip().lower() == 'permonitorv2', f'dpiAwareness {awareness}')
    check('manifest: per-monitor dpiAware for older systems', texts('dpiAware') == ['true/pm'],
          f'dpiAware {texts("dpiAware")}')
    check('manifest: requireAdministrator', attributes('requestedExecutionLevel', 'level') == ['requireAdministrator'])
    check('manifest: no UI access', attributes('requestedExecutionLevel', 'uiAccess') == ['false'])
    check('manifest: common controls 6', 'Microsoft.Windows.Common-Controls' in attributes('assemblyIdentity', 'name'))

print(f'binaries: {passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
