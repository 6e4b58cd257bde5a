#!/usr/bin/env bash
# Runs one command inside a throwaway copy of the test run's pristine Wine
# prefix, with its own HOME and its own virtual X display, then removes
# both. The command sees WINEPREFIX, HOME and DISPLAY set; its exit status is
# returned.
#   PARLOX_TEST_ROOT   the folder make-prefix.sh filled (required)
#   PARLOX_KEEP_SANDBOX=1 keeps the copy for a look after a failure
set -uo pipefail
root=${PARLOX_TEST_ROOT:?PARLOX_TEST_ROOT is not set}
[ -f "$root/pristine/system.reg" ] || { echo "no pristine prefix in $root" >&2; exit 1; }

work=$(mktemp -d "$root/sandbox.XXXXXX")
prefix=$work/prefix

# Hard links make the copy quick; the files Wine may rewrite (registry,
# ini files, the users' folders) are real copies so the pristine prefix
# never changes.
cp -al "$root/pristine" "$prefix"
find "$prefix" -type f ! -iname '*.dll' ! -iname '*.exe' ! -iname '*.nls' ! -iname '*.drv' ! -iname '*.sys' \
     ! -iname '*.ocx' ! -iname '*.acm' ! -iname '*.cpl' ! -iname '*.tlb' ! -iname '*.ax' ! -iname '*.ds' \
     ! -iname '*.ttf' ! -iname '*.fon' ! -iname '*.msstyles' -print0 |
  while IFS= read -r -d '' f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done

# Every save of a shortcut makes Wine's shell start winemenubuilder.exe, a new
# process also when WINEDLLOVERRIDES disables it (it then fails to load),
# which costs several times what the save itself does. Without the file (a
# hard link of the copy's own) the start fails at once and the save goes on;
# Windows has no such process. The tests save thousands of shortcuts.
rm -f "$prefix/drive_c/windows/system32/winemenubuilder.exe"

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
       XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/home/.run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEARCH=win64
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="

# PARLOX_SCREEN: the virtual screen's size (screenshots at a high DPI need more).
Xvfb -displayfd 3 -screen 0 "${PARLOX_SCREEN:-1024x768}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
# Xvfb writes its display's number once it takes connections; on a machine
# busy with the other tests that can take seconds. Without it every window
# of the command would fail to be made, so the sandbox ends here instead.
for _ in $(seq 1200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "sandbox: Xvfb gave no display within 60 s" >&2; kill "$xvfb" 2>/dev/null; rm -rf "$work"; exit 2; }
export DISPLAY=:$(cat "$work/display")

cleanup() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  if [ "${PARLOX_KEEP_SANDBOX:-0}" = 1 ]; then echo "sandbox kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

wineserver -p
"$@"
status=$?
exit $status
