#!/usr/bin/env bash
# Boots the pristine Wine prefix of one test run in ROOT/pristine. Every test
# then works in a copy of it (sandbox.sh); none touches ~/.wine or ~.
set -euo pipefail
root=${1:?usage: make-prefix.sh ROOT}

rm -rf "$root"
mkdir -p "$root/home"
export HOME=$root/home XDG_CONFIG_HOME=$root/home/.config XDG_DATA_HOME=$root/home/.local/share \
       XDG_CACHE_HOME=$root/home/.cache
export WINEPREFIX=$root/pristine WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
unset DISPLAY

wineboot -i >/dev/null 2>&1
# A crash must fail its test at once instead of waiting for a click.
wine 'C:\windows\system32\reg.exe' add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -w

# A new prefix links the user's folders into $HOME; make them plain folders
# so that copies of the prefix share nothing.
find "$WINEPREFIX/drive_c/users" -maxdepth 2 -type l | while read -r link; do
  rm "$link" && mkdir -p "$link"
done
rm -rf "$root/home"
[ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix" >&2; exit 1; }
