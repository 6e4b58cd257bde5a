"""Builds Parlox's Windows Installer package from a release folder:

    make-msi.py FOLDER VERSION ACTION_DLL OUT.msi

FOLDER holds Parlox.exe and the 13 Tonix_XX.dll (signed already in a signed
release); VERSION is the project's four-part version; ACTION_DLL the package's
custom actions (msi/ParloxAction.cpp).

One per-machine 64-bit package: the program and its satellites in
ProgramFiles64Folder\\Parlox, an empty Logs folder beside them that
Administrators and SYSTEM alone may enter, an Add/Remove Programs entry with
the publisher and version, a major upgrade over any other version with a
downgrade refused, and LANGCODE switched to after the files are in place.

Windows Installer compares the first three fields of a product version only,
so 1.0.0.11 and 1.0.0.12 would install side by side: the package's version is
MAJOR.MINOR.(PATCH * 1000 + TWEAK) (1.0.0.11 gives 1.0.11, 1.0.1.0 1.0.1000),
which grows with every release while TWEAK stays under 1000.

Reproducible: the product code is derived from the version, the package code
from the product code, wixl runs at SOURCE_DATE_EPOCH (the time of the last
commit without it) under faketime, and every file it packs bears that time.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import uuid
from xml.sax.saxutils import escape, quoteattr

# Fixed for every release: what makes one release upgrade another.
UPGRADE_CODE = '{E0DA09AA-794B-4752-8F80-E562A6D68A36}'
# Where the product, package and component codes are derived from.
NAMESPACE = uuid.UUID('471edb78-4da9-4eae-987b-c0004edd069e')
LANGUAGES = 'EN DE FR IT ES PT JA PL CS HU KO CN TW'.split()
MANUFACTURER = 'Veltrano'
# The Logs folder: a protected access list, full access for Administrators
# and SYSTEM, inherited by the logs in it; nobody else may read or hold one open.
LOGS_SDDL = 'D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)'
# Properties that reach the deferred, elevated part of an install from a
# command line, a transform or the engine's client.
SECURE_PROPERTIES = 'LANGCODE;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED'


def fail(message: str) -> None:
    sys.exit(f'make-msi.py: {message}')


def msi_version(version: str) -> str:
    match = re.fullmatch(r'(\d+)\.(\d+)\.(\d+)\.(\d+)', version)
    if not match:
        fail(f'{version!r} is not a four-part version')
    major, minor, patch, tweak = map(int, match.groups())
    if major > 255 or minor > 255 or tweak >= 1000 or patch * 1000 + tweak > 65535:
        fail(f'{version} has no package version (at most 255.255.65.999)')
    return f'{major}.{minor}.{patch * 1000 + tweak}'


def code(name: str) -> str:
    return '{' + str(uuid.uuid5(NAMESPACE, name)).upper() + '}'


def source_epoch() -> int:
    if os.environ.get('SOURCE_DATE_EPOCH'):
        return int(os.environ['SOURCE_DATE_EPOCH'])
    here = pathlib.Path(__file__).resolve().parent
    try:
        out = subprocess.run(['git', '-C', str(here), 'log', '-1', '--format=%ct'], capture_output=True, text=True,
                             check=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        fail('no SOURCE_DATE_EPOCH and no commit to take the time from')


def product_code(package_version: str) -> str:
    return code(f'Parlox product {package_version}')


def package_code(package_version: str) -> str:
    return code(f'Parlox package {product_code(package_version)}')


def descriptor(version: str, package_version: str, files: list[str]) -> str:
    product = product_code(package_version)
    components = []
    refs = []
    for name in files:
        ident = name.replace('-', '_')
        components.append(
            f'          <Component Id={quoteattr(ident)} Guid={quoteattr(code("Parlox file " + name))} Win64="yes">\n'
            f'            <File Id={quoteattr(ident)} Name={quoteattr(name)} Source={quoteattr(name)} KeyPath="yes"/>\n'
            f'          </Component>\n')
        refs.append(f'      <ComponentRef Id={quoteattr(ident)}/>\n')
    return f'''<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{product}" Name="Parlox" Language="1033" Version="{package_version}"
           Manufacturer="{MANUFACTURER}" UpgradeCode="{UPGRADE_CODE}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Manufacturer="{MANUFACTURER}" Description="Parlox {escape(version)}"
             Comments="Switches the user-interface language of TessaroCAD (LANGCODE=code)"/>
    <Media Id="1" Cabinet="parlox.cab" EmbedCab="yes"/>
    <MajorUpgrade Schedule="afterInstallInitialize" DowngradeErrorMessage="A newer version of Parlox is already installed: remove it first to install this one."/>
    <Condition Message="Parlox needs 64-bit Windows.">Installed OR VersionNT64</Condition>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Property Id="ARPCOMMENTS" Value="Parlox {escape(version)}: switches the user-interface language of TessaroCAD"/>

    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="Parlox">
{''.join(components)}          <Directory Id="LOGSDIR" Name="Logs">
            <Component Id="Logs" Guid="{code('Parlox folder Logs')}" Win64="yes">
              <CreateFolder/>
            </Component>
          </Directory>
        </Directory>
      </Directory>
    </Directory>

    <Feature Id="Parlox" Title="Parlox" Level="1" Absent="disallow">
{''.join(refs)}      <ComponentRef Id="Logs"/>
    </Feature>

    <Binary Id="ParloxAction" SourceFile="ParloxAction.dll"/>
    <CustomAction Id="CheckLangCode" BinaryKey="ParloxAction" DllEntry="CheckLangCode" Execute="immediate"
                  Impersonate="yes" Return="check"/>
    <CustomAction Id="SwitchLanguage" BinaryKey="ParloxAction" DllEntry="SwitchLanguage" Execute="deferred"
                  Impersonate="no" Return="check"/>
    <InstallExecuteSequence>
      <Custom Action="CheckLangCode" After="CostFinalize">NOT (REMOVE~="ALL")</Custom>
      <Custom Action="SwitchLanguage" Sequence="6590">LANGCODE AND NOT (REMOVE~="ALL")</Custom>
    </InstallExecuteSequence>
  </Product>
</Wix>
'''


def run(command: list[str], cwd: pathlib.Path, env: dict | None = None) -> None:
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        fail(f'{" ".join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}')


def main() -> None:
    if len(sys.argv) != 5:
        sys.exit('usage: make-msi.py FOLDER VERSION ACTION_DLL OUT.msi')
    folder, version, action, out = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3]), \
        pathlib.Path(sys.argv[4])
    package_version = msi_version(version)
    files = ['Parlox.exe'] + [f'Tonix_{lang}.dll' for lang in LANGUAGES]
    for tool in ('wixl', 'msibuild', 'faketime'):
        if shutil.which(tool) is None:
            fail(f'{tool} is not installed (apt-get install wixl msitools faketime)')
    epoch = source_epoch()
    with tempfile.TemporaryDirectory() as work_name:
        work = pathlib.Path(work_name)
        for name in files:
            if not (folder / name).is_file():
                fail(f'no {name} in {folder}')
            shutil.copyfile(folder / name, work / name)
        shutil.copyfile(action, work / 'ParloxAction.dll')
        (work / 'Parlox.wxs').write_text(descriptor(version, package_version, files), encoding='utf-8')
        for path in work.iterdir():
            os.utime(path, (epoch, epoch))
        msi = work / 'Parlox.msi'
        # The summary's two times and the cabinet's come from the clock.
        stamp = subprocess.run(['date', '-u', '-d', f'@{epoch}', '+%Y-%m-%d %H:%M:%S'], capture_output=True,
                               text=True, check=True).stdout.strip()
        env = dict(os.environ, TZ='UTC')
        run(['faketime', '-f', stamp, 'wixl', '-a', 'x64', '-o', str(msi), 'Parlox.wxs'], work, env)
        # What wixl does not write: the old product removed before the new
        # one is installed (wixl schedules it after InstallFinalize), the
        # files' versions (each binary's version resource holds the
        # release's), LANGCODE among the secure properties, and the Logs
        # folder's access list.
        queries = [
            "UPDATE `InstallExecuteSequence` SET `Sequence` = 1501 WHERE `Action` = 'RemoveExistingProducts'",
            f"UPDATE `File` SET `Version` = '{version}'",
            f"UPDATE `Property` SET `Value` = '{SECURE_PROPERTIES}' WHERE `Property` = 'SecureCustomProperties'",
            'CREATE TABLE `MsiLockPermissionsEx` (`MsiLockPermissionsEx` CHAR(72) NOT NULL, '
            '`LockObject` CHAR(72) NOT NULL, `Table` CHAR(32) NOT NULL, `SDDL` LONGCHAR NOT NULL, '
            '`Condition` CHAR(255) PRIMARY KEY `MsiLockPermissionsEx`)',
            'INSERT INTO `MsiLockPermissionsEx` (`MsiLockPermissionsEx`, `LockObject`, `Table`, `SDDL`) '
            f"VALUES ('LogsAccess', 'LOGSDIR', 'CreateFolder', '{LOGS_SDDL}')",
        ]
        for query in queries:
            run(['faketime', '-f', stamp, 'msibuild', str(msi), '-q', query], work, env)
        # wixl takes no package code of its own: the derived one, last.
        run(['faketime', '-f', stamp, 'msibuild', str(msi), '-s', f'Parlox {version}', MANUFACTURER, 'x64;1033',
             package_code(package_version)], work, env)
        out.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(msi, out)


if __name__ == '__main__':
    main()
