#!/usr/bin/env bash
# Times the language window's first paint: how long after `wine Parlox.exe`
# starts its window is first drawn into on the X display, against
# bare-dialog.exe beside it, an empty dialog of the same size and font and
# nothing else (no manifest, no library beyond user32 and the runtime's, no
# controls, no texts): the floor of any window program that shows such a
# dialog under Wine. A third program, template-dialog.exe (the same source), shows
# Parlox's own window template with Parlox's manifest and the common
# controls loaded as Parlox loads them, and nothing of Parlox's own: what
# the window's controls and their visual styles cost before Parlox does
# anything.
#
# firstpaint.c beside it, built for the host, starts each program in a warm
# session on a virtual X display (Xvfb) and reports the first damage event
# (the X damage extension) on a top-level window made after the start, and
# when that window was mapped; it then kills the program. The programs take
# turns, each round another one first. Prints medians, the range, the ratio
# of the medians and the median and quartiles of the ratios of the starts
# made in the same round: on a shared machine whose load drifts, single
# starts vary by a factor of three, and 20 starts each leave a ratio of
# medians uncertain by a tenth or more. A measurement, not a test: no time ever fails it; it
# fails when a program does not draw a window within 60 s.
#
#   bash bench/first-paint.sh
#
#   PARLOX_BIN          folder of Parlox.exe, its satellites, parlox-sample.exe and
#                       floor.exe's build (default: build/bin)
#   PARLOX_PAINT_RUNS   timed starts of each program (default 20)
#   PARLOX_BEFORE       a commit of Parlox whose window is timed as a third program
#                       (built once by bench/build-before.sh), or a folder that holds
#                       such a Parlox.exe and its satellites. Default: none.
#
# The window needs the sample installation (without TessaroCAD Parlox shows
# a message instead); it is installed once, and the window run changes
# nothing before OK. Raw times go to build/bench/first-paint.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=$src/build/bench
bin=${PARLOX_BIN:-$src/build/bin}
runs=${PARLOX_PAINT_RUNS:-20}
before=${PARLOX_BEFORE:-}
export LC_ALL=C # a dot in the times

# --- what it uses ---------------------------------------------------------------

# The host's C compiler and the X damage extension's headers, beside what the
# build needs; install-deps.sh installs them all.
if [ ! -f build/CMakeCache.txt ] ||
   [ "$(dpkg-query -W -f='${Status}\n' gcc libx11-dev libxdamage-dev 2>/dev/null | grep -c 'install ok installed')" -ne 3 ]; then
  bash scripts/install-deps.sh
fi
[ -f build/CMakeCache.txt ] || cmake --preset cross
targets=(floor bare-dialog template-dialog)
[ -n "${PARLOX_BIN:-}" ] || targets+=(Parlox satellites parlox-sample)
cmake --build build -j2 --target "${targets[@]}"
mkdir -p "$out"
gcc -O2 -Wall -Wextra -o "$out/firstpaint" bench/firstpaint.c -lXdamage -lX11
for f in Parlox.exe parlox-sample.exe; do
  [ -f "$bin/$f" ] || { echo "first-paint.sh: no $f in $bin" >&2; exit 2; }
done

programs=(Parlox template bare)
declare -A exe=([Parlox]=$bin/Parlox.exe [template]=$out/template-dialog.exe [bare]=$out/bare-dialog.exe)
if [ -n "$before" ]; then
  if [ -d "$before" ]; then
    exe[before]=$(cd "$before" && pwd)/Parlox.exe
  else
    exe[before]=$(bash bench/build-before.sh "$before")/Parlox.exe
  fi
  [ -f "${exe[before]}" ] || { echo "first-paint.sh: no ${exe[before]}" >&2; exit 2; }
  programs=(Parlox before template bare)
fi

# --- a sandbox of the bench's own -----------------------------------------------

# shellcheck source=bench/sandbox.sh
source bench/sandbox.sh
enter_sandbox "$out"
holder=
cleanup() {
  set +e
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
  fi
  [ -z "$holder" ] || wait "$holder" 2>/dev/null
  stop_display
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_display first-paint.sh "$tmp"

echo "Booting a pristine prefix ..."
bash tests/support/make-prefix.sh "$tmp/root"
python3 bench/prefix.py copy "$tmp/root/pristine" "$tmp/run"
export WINEPREFIX=$tmp/run

# A warm session, as in a logged-in one: a persistent wineserver, the
# prefix's background processes, and the desktop kept up (bench.sh says why).
wineserver -p
wine "$out/floor.exe" --hold-desktop >"$tmp/holder.out" 2>/dev/null &
holder=$!
for _ in $(seq 600); do grep -q ready "$tmp/holder.out" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$tmp/holder.out" || { echo "first-paint.sh: the desktop did not come up" >&2; exit 1; }
wine "$bin/parlox-sample.exe" install >"$tmp/sample.log" 2>&1

# Starts program $1 once; prints "MAP_MS PAINT_MS".
first_paint() {
  "$out/firstpaint" 60 wine "${exe[$1]}" 2>"$tmp/firstpaint.err" || {
    echo "first-paint.sh: $1 ($(basename "${exe[$1]}")) drew no window:" >&2
    cat "$tmp/firstpaint.err" >&2
    exit 1
  }
  # The killed program's windows gone before the next start.
  sleep 0.3
}
# The programs' names, the list turned by $1 places: each round another
# program goes first.
turned() {
  local k=$1
  shift
  k=$((k % $#))
  local all=("$@")
  echo "${all[@]:k}" "${all[@]:0:k}"
}

times=$out/first-paint.txt
{
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC')  $(wine --version 2>/dev/null)  $(nproc) CPUs  Parlox.exe $(sha256sum "${exe[Parlox]}" | cut -c1-12)"
  [ -z "$before" ] || echo "# before: ${exe[before]} $(sha256sum "${exe[before]}" | cut -c1-12)"
  echo "# program map-ms first-paint-ms"
} >"$times"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
started=$SECONDS

# One untimed start of each: the files in the host's cache, as after a first start.
for name in "${programs[@]}"; do first_paint "$name" >/dev/null; done
echo "First paint: $runs timed starts of each of ${programs[*]} ..."
for round in $(seq "$runs"); do
  read -r -a order <<<"$(turned $((round - 1)) "${programs[@]}")"
  for name in "${order[@]}"; do
    echo "$name $(first_paint "$name")" >>"$times"
  done
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "$(wine --version 2>/dev/null), $(nproc) CPUs; load average $load_start at the start, $load_end at the end;" \
     "timing took $(awk -v s=$((SECONDS - started)) 'BEGIN { printf "%.1f", s / 60 }') minutes."
python3 - "$times" <<'EOF'
import statistics
import sys

times = {}  # program -> [(map, paint)] in the order run: the k-th of each in the same round
for line in open(sys.argv[1]):
    if not line.startswith('#'):
        name, mapped, painted = line.split()
        times.setdefault(name, []).append((float(mapped), float(painted)))


def cell(values):
    return f'{statistics.median(values):.0f} ({min(values):.0f}-{max(values):.0f})'


def paints(name):
    return [p for _, p in times[name]]


def ratios(name, base):
    """The ratio of the medians; the median and quartiles of the ratios of
    the starts made in the same round, steadier where the load drifts."""
    pairs = [a / b for a, b in zip(paints(name), paints(base))]
    q1, q2, q3 = statistics.quantiles(pairs, n=4)
    return statistics.median(paints(name)) / statistics.median(paints(base)), f'{q2:.2f} ({q1:.2f}-{q3:.2f})'


labels = {'Parlox': 'Parlox.exe', 'before': 'Parlox.exe before', 'template': 'template-dialog.exe',
          'bare': 'bare-dialog.exe'}
print()
print('Wall time from the start of wine X.exe, ms: median (fastest-slowest); the ratio to the bare dialog\'s')
print('of the medians, and the median (quartiles) of the ratios of the starts made in the same round.')
print()
print('| program | starts | window mapped | first paint | / bare dialog, medians | / bare dialog, same round |')
print('|---|---:|---:|---:|---:|---:|')
for name in ('Parlox', 'before', 'template', 'bare'):
    if name in times:
        of_medians, same_round = ratios(name, 'bare')
        print(f'| {labels[name]} | {len(times[name])} | {cell([m for m, _ in times[name]])} | {cell(paints(name))} '
              f'| {of_medians:.2f} | {same_round} |')
print()
for name, base in (('Parlox', 'template'), ('Parlox', 'before'), ('template', 'bare')):
    if name in times and base in times:
        of_medians, same_round = ratios(name, base)
        difference = statistics.median(paints(name)) - statistics.median(paints(base))
        print(f'{labels[name]} / {labels[base]}: {of_medians:.2f} ({difference:+.0f} ms), same round {same_round}')
EOF
echo
echo "Raw times: $times"
