#!/usr/bin/env bash
# Times a silent run of Parlox ("Parlox.exe de") against bench/floor.cpp, a
# program that makes only the platform calls such a run needs, over the sample
# installation with 0, 500 and 2000 unrelated shortcuts added to each of the
# two Start-menu folders. Prints the medians, their ratio and the cost of one
# extra shortcut, in wall time and in CPU time (the program's own processes
# plus its prefix's wineserver; steadier than wall time on a shared machine).
# A measurement, not a test: no time ever fails it; it fails only when the
# two programs do not leave the same registry and folders.
#
#   bash scripts/bench.sh          after bash scripts/test.sh (it builds what is missing)
#
#   PARLOX_BIN           folder of Parlox.exe, its satellites and parlox-sample.exe
#                        (default: build/bin)
#   PARLOX_BENCH_SIZES   extra shortcuts per folder (default "0 500 2000"; keep 0 first
#                        for the cost per extra shortcut)
#   PARLOX_BENCH_RUNS    timed runs of each program per size (default "7 7 5")
#
# Every run works in a fresh copy of a prepared prefix (the copy is not
# timed) with a warm wineserver and a desktop already up, as in a logged-in
# session; the two programs take turns. After the first turn at each size
# the bench compares what they left. Raw times go to build/bench/times.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=$src/build/bench
bin=${PARLOX_BIN:-$src/build/bin}
read -r -a sizes <<<"${PARLOX_BENCH_SIZES:-0 500 2000}"
read -r -a runs <<<"${PARLOX_BENCH_RUNS:-7 7 5}"
[ ${#runs[@]} -eq ${#sizes[@]} ] || { echo "bench.sh: PARLOX_BENCH_RUNS needs one count per size" >&2; exit 2; }
export LC_ALL=C # a dot in $EPOCHREALTIME

# --- what is measured -------------------------------------------------------

if [ ! -f "$bin/Parlox.exe" ] || [ ! -f "$bin/parlox-sample.exe" ]; then
  [ -z "${PARLOX_BIN:-}" ] || { echo "bench.sh: no Parlox.exe and parlox-sample.exe in $bin" >&2; exit 2; }
  bash scripts/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j2 --target Parlox satellites parlox-sample
fi
mkdir -p "$out"
floor=$out/floor.exe
if [ ! -f "$floor" ] || [ bench/floor.cpp -nt "$floor" ]; then
  # A window program like Parlox.exe, so that both start the same way.
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -municode -mwindows -Wall -Wextra \
    -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -o "$floor" bench/floor.cpp -lole32 -lshell32 -luuid -ladvapi32
fi
parlox=$bin/Parlox.exe
sample=$bin/parlox-sample.exe

# --- a sandbox of the bench's own ---------------------------------------------

tmp=$(mktemp -d "$out/tmp.XXXXXX")
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share \
       XDG_CACHE_HOME=$tmp/home/.cache XDG_RUNTIME_DIR=$tmp/home/.run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
xvfb=
holder=

stop_session() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  if [ -n "$holder" ]; then wait "$holder" 2>/dev/null || true; holder=; fi
}
cleanup() {
  set +e
  stop_session
  # A run that failed inside a command substitution leaves its session behind.
  for prefix in "$tmp"/run "$tmp"/prep-*; do
    [ -d "$prefix" ] && { WINEPREFIX=$prefix wineserver -k 2>/dev/null; WINEPREFIX=$prefix wineserver -w 2>/dev/null; }
  done
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Without a display Wine's desktop process fails and every program that needs
# the desktop starts it again; a virtual display keeps it up like a real one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { echo "bench.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$tmp/display")

# Starts a warm session in prefix $1: a persistent wineserver, the prefix's
# background processes, and a process that keeps the desktop up. Sets
# server_stat to the wineserver's /proc stat file.
start_session() {
  export WINEPREFIX=$1
  wineserver -p
  wine "$floor" --hold-desktop >"$tmp/holder.out" 2>/dev/null &
  holder=$!
  for _ in $(seq 600); do grep -q ready "$tmp/holder.out" 2>/dev/null && break; sleep 0.05; done
  grep -q ready "$tmp/holder.out" || { echo "bench.sh: the desktop did not come up" >&2; exit 1; }
  wine "$floor" --warm 2>/dev/null
  sleep 0.3
  # The server (up by now) works in a folder named after the prefix's device
  # and inode.
  local dir
  dir=server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")
  server_stat=
  for _ in $(seq 50); do
    for cwd in $(find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "*/$dir" 2>/dev/null); do
      grep -q wineserver "${cwd%/cwd}/comm" 2>/dev/null && server_stat=${cwd%/cwd}/stat
    done
    [ -z "$server_stat" ] || break
    sleep 0.1
  done
  [ -n "$server_stat" ] || { echo "bench.sh: no wineserver found for $WINEPREFIX" >&2; exit 1; }
}

# --- the prepared prefixes --------------------------------------------------

echo "Booting a pristine prefix ..."
bash tests/support/make-prefix.sh "$tmp/root" # the tests' own prefix

programs_of() { echo "$1/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Veltrano"; }

echo "Preparing the sample installation ..."
python3 bench/prefix.py copy "$tmp/root/pristine" "$tmp/prep-0"
export WINEPREFIX=$tmp/prep-0
wine "$sample" install
# One real shortcut, made by the shell, to unrelated software; the extras are
# copies of its bytes.
wine "$floor" --make-link 'C:\bench-template.lnk' 'C:\Program Files\Unrelated\Viewer\viewer.exe'
wineserver -w
mv "$tmp/prep-0/drive_c/bench-template.lnk" "$tmp/template.lnk"
unset WINEPREFIX

for n in "${sizes[@]}"; do
  [ "$n" -eq 0 ] && continue
  python3 bench/prefix.py copy "$tmp/prep-0" "$tmp/prep-$n"
  for folder in TessaroCAD64 TessaroCAD; do
    python3 bench/prefix.py add-links "$tmp/template.lnk" "$(programs_of "$tmp/prep-$n")/$folder" "$n"
  done
done

# --- runs -----------------------------------------------------------------------

# Clock ticks the session's wineserver has used.
server_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "$server_stat"; }
# CPU seconds of the processes a `times` output (in file $1) says this shell
# has waited for.
children_cpu() { awk 'NR == 2 { gsub(/[ms]/, " "); print $1 * 60 + $2 + $3 * 60 + $4 }' "$1"; }

# Runs program $2 ("Parlox" or "floor") once in a fresh copy of prepared prefix
# $1; prints its wall time and its CPU time in ms. With $3 set, writes the
# registry and folders it left to that file.
run_once() {
  local prep=$1 name=$2 show=${3:-} exe status t0 t1 s0 s1
  case $name in Parlox) exe=$parlox ;; floor) exe=$floor ;; esac
  rm -rf "$tmp/run"
  python3 bench/prefix.py copy "$prep" "$tmp/run"
  start_session "$tmp/run"
  s0=$(server_ticks)
  times >"$tmp/cpu0" # a builtin in this shell: its own children only
  t0=$EPOCHREALTIME
  status=0
  wine "$exe" de >"$tmp/run.log" 2>&1 || status=$?
  t1=$EPOCHREALTIME
  times >"$tmp/cpu1"
  s1=$(server_ticks)
  if [ "$status" -ne 0 ]; then
    echo "bench.sh: $name.exe de ended with status $status" >&2
    cat "$tmp/run.log" >&2
    exit 1
  fi
  [ -z "$show" ] || wine "$sample" show >"$show"
  stop_session
  unset WINEPREFIX
  rm -rf "$tmp/run"
  awk -v a="$t0" -v b="$t1" -v c0="$(children_cpu "$tmp/cpu0")" -v c1="$(children_cpu "$tmp/cpu1")" \
      -v s="$((s1 - s0))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f %.1f\n", (b - a) * 1000, (c1 - c0) * 1000 + s * 1000 / hz }'
}

times=$out/times.txt
{
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC')  $(wine --version 2>/dev/null)  $(nproc) CPUs  Parlox.exe $(sha256sum "$parlox" | cut -c1-12)"
  echo "# extra-shortcuts-per-folder program wall-ms cpu-ms"
} >"$times"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

for i in "${!sizes[@]}"; do
  n=${sizes[$i]}
  echo "N=$n: ${runs[$i]} timed runs of each ..."
  for round in $(seq "${runs[$i]}"); do
    for name in Parlox floor; do
      # The first round also records what each program left.
      show=
      [ "$round" -gt 1 ] || show=$tmp/$name-$n.txt
      ms=$(run_once "$tmp/prep-$n" $name "$show")
      echo "$n $name $ms" >>"$times"
    done
    [ "$round" -eq 1 ] || continue
    if ! grep -q '^LANGCODE (32-bit view): de' "$tmp/Parlox-$n.txt" || ! grep -q 'Archivverwaltung (64).lnk' "$tmp/Parlox-$n.txt"; then
      echo "bench.sh: Parlox.exe de did not relabel the sample installation (N=$n):" >&2
      head -30 "$tmp/Parlox-$n.txt" >&2
      exit 1
    fi
    if ! diff -u "$tmp/Parlox-$n.txt" "$tmp/floor-$n.txt" >"$tmp/diff-$n.txt"; then
      echo "bench.sh: FAILED: floor.exe and Parlox.exe leave different folders (N=$n), floor.exe needs new rules:" >&2
      head -40 "$tmp/diff-$n.txt" >&2
      exit 1
    fi
    echo "N=$n: both leave the same registry and folders ($(grep -c ' -> ' "$tmp/Parlox-$n.txt") shortcuts)"
  done
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

# --- the table ------------------------------------------------------------------

echo
echo "Parlox.exe de against floor.exe de, $(wine --version 2>/dev/null), $(nproc) CPUs;" \
     "load average $load_start at the start, $load_end at the end."
python3 - "$times" <<'EOF'
import statistics
import sys

runs = {}  # size -> program -> [(wall, cpu)]
for line in open(sys.argv[1]):
    if not line.startswith('#'):
        n, name, wall, cpu = line.split()
        runs.setdefault(int(n), {}).setdefault(name, []).append((float(wall), float(cpu)))


def table(title, column):
    print()
    print(f'{title}:')
    print()
    print('| extra shortcuts per folder | runs | Parlox median ms (min-max) | floor median ms (min-max) '
          '| Parlox/floor | ms per extra shortcut: Parlox | floor |')
    print('|---:|---:|---:|---:|---:|---:|---:|')
    median = {n: {name: statistics.median(r[column] for r in rows) for name, rows in by.items()}
              for n, by in runs.items()}
    for n in sorted(runs):
        p = [r[column] for r in runs[n]['Parlox']]
        f = [r[column] for r in runs[n]['floor']]
        mp, mf = median[n]['Parlox'], median[n]['floor']
        if n and 0 in median:
            per_p = f"{(mp - median[0]['Parlox']) / (2 * n):.2f}"
            per_f = f"{(mf - median[0]['floor']) / (2 * n):.2f}"
        else:
            per_p = per_f = '-'
        print(f'| {n} | {len(p)} | {mp:.0f} ({min(p):.0f}-{max(p):.0f}) | {mf:.0f} ({min(f):.0f}-{max(f):.0f}) '
              f'| {mp / mf:.2f} | {per_p} | {per_f} |')


table('Wall time of wine X.exe de', 0)
table("CPU time (the program's processes and its prefix's wineserver)", 1)
EOF
echo
echo "Raw times: $times"
