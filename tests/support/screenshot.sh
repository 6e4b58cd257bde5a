#!/usr/bin/env bash
# Shows Parlox's language window in Wine's own virtual desktop (which draws a
# title bar) under one user locale and writes a PNG of the window.
# Runs inside sandbox.sh, which provides WINEPREFIX, HOME and DISPLAY:
#   PARLOX_TEST_ROOT=... tests/support/sandbox.sh tests/support/screenshot.sh LOCALE OUT.png [--drop]
#   LOCALE   a value for LC_ALL: en_US.UTF-8, de_DE.UTF-8, ja_JP.UTF-8, ...
#   --drop   opens the language list first, so that the picture shows it
#   PARLOX_BIN  the folder of Parlox.exe, dlgprobe.exe and parlox-sample.exe
#               (default: build-ui/bin, then build/bin of the source tree)
#   PARLOX_DPI  the display's DPI (Windows' LogPixels: 96 is 100 %, 144 is
#               150 %, 192 is 200 %); the desktop grows with it
# Without a sample installation in the prefix, one is made first.
set -euo pipefail
locale=${1:?usage: screenshot.sh LOCALE OUT.png [--drop]}
out=${2:?usage: screenshot.sh LOCALE OUT.png [--drop]}
drop=${3:-}
: "${WINEPREFIX:?run this inside sandbox.sh}" "${DISPLAY:?run this inside sandbox.sh}"

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
bin=${PARLOX_BIN:-}
if [ -z "$bin" ]; then
  for candidate in "$source_dir/build-ui/bin" "$source_dir/build/bin"; do
    [ -f "$candidate/dlgprobe.exe" ] && { bin=$candidate; break; }
  done
fi
[ -n "$bin" ] && [ -f "$bin/Parlox.exe" ] && [ -f "$bin/dlgprobe.exe" ] ||
  { echo "screenshot.sh: no Parlox.exe with dlgprobe.exe; set PARLOX_BIN" >&2; exit 2; }

desktop=parlox
dpi=${PARLOX_DPI:-96}
desktop_size="$((640 * dpi / 96))x$((400 * dpi / 96))"
wine "C:\\windows\\system32\\reg.exe" add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
# Wine's own fonts (package fonts-wine) give the window its usual face and the
# close box its glyph; this Wine build does not look for them in its data
# folder, so the throwaway prefix gets copies.
for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
  [ -f "/usr/share/wine/fonts/$font" ] && cp -n "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/"
done
# Font links, as Windows has them for its own fonts: the Latin face falls
# back on the CJK one for the list's Japanese, Korean and Chinese names, the
# CJK faces on the Latin one for "Čeština" under a CJK user locale.
links='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
cjk=
for face in JP KR SC TC; do cjk+="NotoSansCJK-Regular.ttc,Noto Sans CJK $face\0"; done
wine "C:\\windows\\system32\\reg.exe" add "$links" /v Tahoma /t REG_MULTI_SZ /d "${cjk%\\0}" /f >/dev/null
# Only faces that exist: a link for a missing face makes Wine take the face
# as present, with the links' glyphs alone.
for face in "Noto Sans CJK JP" "Noto Sans CJK KR" "Noto Sans CJK SC" "Noto Sans CJK TC"; do
  wine "C:\\windows\\system32\\reg.exe" add "$links" /v "$face" /t REG_MULTI_SZ /d "tahoma.ttf,Tahoma" /f >/dev/null
done
wine "C:\\windows\\system32\\reg.exe" query 'HKLM\Software\Tessaro' /reg:64 >/dev/null 2>&1 || wine "$bin/parlox-sample.exe" install

LC_ALL=$locale wine explorer /desktop=$desktop,$desktop_size "$bin/Parlox.exe" >/dev/null 2>&1 &
launcher=$!

# The window, as the probe sees it from inside the prefix.
probe() { wine "$bin/dlgprobe.exe" --desktop "$desktop" "$@"; }
state=$(probe --wait 60) || { echo "screenshot.sh: the language window did not appear" >&2; exit 1; }
frame=$(xdotool search --sync --onlyvisible --name "^$desktop - Wine desktop\$" | head -1)
# Keys go to the window's own X window (the desktop's would not pass them on);
# it is the one whose name is the window's title, compared as plain text.
title=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["dialog"]["title"])' "$state")
window=
for candidate in $(xdotool search --name .); do
  [ "$(xdotool getwindowname "$candidate")" = "$title" ] && { window=$candidate; break; }
done
[ -n "$window" ] || { echo "screenshot.sh: no X window named \"$title\"" >&2; exit 1; }
xdotool windowfocus --sync "$window"

if [ "$drop" = --drop ]; then
  # Keyboard focus to the list (one step back from OK), then open it.
  xdotool key shift+Tab alt+Down
  state=$(probe --wait-drop 20) || { echo "screenshot.sh: the language list did not open" >&2; exit 1; }
fi

# Let the window finish painting before the picture is taken.
sleep 1
geometry=$(python3 - "$state" <<'EOF'
import json, sys
state = json.loads(sys.argv[1])
rects = [state["dialog"]["rect"]] + ([state["dropList"]["rect"]] if state["dropList"] else [])
left, top = min(r[0] for r in rects), min(r[1] for r in rects)
right, bottom = max(r[2] for r in rects), max(r[3] for r in rects)
print(f"{right - left}x{bottom - top}+{left}+{top}")
EOF
)
# The virtual desktop's origin on the X screen.
eval "$(xdotool getwindowgeometry --shell "$frame")"
size=${geometry%%+*}
offset=${geometry#*+}
x=$(( ${offset%%+*} + X ))
y=$(( ${offset#*+} + Y ))

import -window root -crop "${size}+${x}+${y}" +repage -strip "$out"
echo "wrote $out ($size)"

# Close the window (twice Escape when the list is open) and let Wine end.
xdotool windowfocus --sync "$window" key Escape
if [ "$drop" = --drop ]; then xdotool key Escape; fi
for _ in $(seq 100); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
