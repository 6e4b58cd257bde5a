#!/usr/bin/env bash
# Times Parlox against floor.cpp beside it, a program that makes only the
# platform calls Parlox's work needs, over the sample installation with 0,
# 500 and 2000 unrelated shortcuts added to each of the two Start-menu
# folders:
#
# - the run: "Parlox.exe de" against "floor.exe de" over the English sample,
#   each in a fresh copy of it;
# - the check: "Parlox.exe /check de" against "floor.exe --check de" (the
#   reads alone) over the sample as a run with "de" left it, in one session;
# - one re-target's write: a shortcut changed whole (temporary file, flush,
#   rename) against its bytes written over the file, many times in a row.
#
# Prints medians, their ratios and the cost of one extra shortcut, in wall
# time and in CPU time (the program's own processes plus its prefix's
# wineserver and background processes; steadier than wall time on a shared
# machine). A measurement,
# not a test: no time ever fails it; it fails only when the programs do not
# leave the same registry and folders, when a check finds work where a run
# has just done it all, or when a check changes anything.
#
#   bash bench/bench.sh            after bash scripts/test.sh (it builds what is missing)
#
#   PARLOX_BIN               folder of Parlox.exe, its satellites, parlox-sample.exe and
#                            winstatus.exe (default: build/bin)
#   PARLOX_BENCH_SIZES       extra shortcuts per folder (default "0 500 2000"; keep 0 first
#                            for the cost per extra shortcut)
#   PARLOX_BENCH_RUNS        timed runs of each program per size (default "7 7 5")
#   PARLOX_BENCH_CHECK_RUNS  timed checks of each program per size (default "11 11 9")
#   PARLOX_BENCH_WRITES      re-targets per process in the write measurement (default 200;
#                            0 leaves that measurement out)
#   PARLOX_BEFORE            a commit of Parlox to time beside the current one in the runs
#                            (e.g. bd86cab); its Parlox.exe and satellites are built once
#                            into build/bench/before-<commit>. Default: none.
#
# Every run works in a fresh copy of a prepared prefix (the copy is not
# timed) with a warm wineserver and a desktop already up, as in a logged-in
# session; the programs take turns, each round in another order. After the
# first turn at each size the bench compares what they left. Raw times go to
# build/bench/times.txt.
set -euo pipefail
bench_start=$SECONDS
cd "$(dirname "$0")/.."
src=$PWD
out=$src/build/bench
bin=${PARLOX_BIN:-$src/build/bin}
read -r -a sizes <<<"${PARLOX_BENCH_SIZES:-0 500 2000}"
read -r -a runs <<<"${PARLOX_BENCH_RUNS:-7 7 5}"
read -r -a check_runs <<<"${PARLOX_BENCH_CHECK_RUNS:-11 11 9}"
writes=${PARLOX_BENCH_WRITES:-200}
before=${PARLOX_BEFORE:-}
[ ${#runs[@]} -eq ${#sizes[@]} ] || { echo "bench.sh: PARLOX_BENCH_RUNS needs one count per size" >&2; exit 2; }
[ ${#check_runs[@]} -eq ${#sizes[@]} ] || { echo "bench.sh: PARLOX_BENCH_CHECK_RUNS needs one count per size" >&2; exit 2; }
export LC_ALL=C # a dot in $EPOCHREALTIME

# --- what is measured -------------------------------------------------------

if [ ! -f build/CMakeCache.txt ]; then
  bash scripts/install-deps.sh
  cmake --preset cross
fi
# The floor is always the current one; Parlox too unless PARLOX_BIN names
# another build.
targets=(floor)
[ -n "${PARLOX_BIN:-}" ] || targets+=(Parlox satellites parlox-sample winstatus)
cmake --build build -j2 --target "${targets[@]}"
if [ ! -f "$bin/Parlox.exe" ] || [ ! -f "$bin/parlox-sample.exe" ] || [ ! -f "$bin/winstatus.exe" ]; then
  echo "bench.sh: no Parlox.exe, parlox-sample.exe and winstatus.exe in $bin" >&2
  exit 2
fi
mkdir -p "$out"
floor=$out/floor.exe # the floor target's own folder
parlox=$bin/Parlox.exe
sample=$bin/parlox-sample.exe
winstatus=$bin/winstatus.exe

programs=(Parlox floor)
if [ -n "$before" ]; then
  # The earlier program, built from its own sources with the same toolchain.
  commit=$(git rev-parse --short=12 "$before^{commit}")
  before_exe=$(bash bench/build-before.sh "$commit")/Parlox.exe
  programs=(Parlox before floor)
fi

# --- a sandbox of the bench's own ---------------------------------------------

# shellcheck source=bench/sandbox.sh
source bench/sandbox.sh
enter_sandbox "$out"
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
  stop_display
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_display bench.sh "$tmp"

# Starts a warm session in prefix $1: a persistent wineserver, the prefix's
# background processes, and a process that keeps the desktop up. Sets
# session_stats to the /proc stat files of the wineserver and the background
# processes (services.exe, winedevice.exe, explorer.exe, ...), which work for
# the programs too: a volume query, for one, is answered by the mount manager
# in winedevice.exe.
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
  local dir server_stat cwd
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
  # The background processes work in the prefix's Windows folder.
  session_stats=("$server_stat")
  while IFS= read -r cwd; do
    session_stats+=("${cwd%/cwd}/stat")
  done < <(find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "$WINEPREFIX/*" 2>/dev/null)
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

# --- timing -----------------------------------------------------------------------

# Clock ticks each process of the session has used: "pid ticks" lines.
session_ticks() {
  local stat
  for stat in "${session_stats[@]}"; do cat "$stat" 2>/dev/null || true; done |
    awk '{ pid = $1; sub(/.*\) /, ""); print pid, $12 + $13 }'
}
# CPU seconds of the processes a `times` output (in file $1) says this shell
# has waited for.
children_cpu() { awk 'NR == 2 { gsub(/[ms]/, " "); print $1 * 60 + $2 + $3 * 60 + $4 }' "$1"; }

# Runs `wine "$@"` in the current session; prints its wall time and its CPU
# time in ms. A status other than 0 (its low 8 bits, all that wine passes on)
# ends the bench.
timed() {
  local status=0 t0 t1 ticks
  session_ticks >"$tmp/ticks0"
  times >"$tmp/cpu0" # a builtin in this shell: its own children only
  t0=$EPOCHREALTIME
  wine "$@" >"$tmp/run.log" 2>&1 || status=$?
  t1=$EPOCHREALTIME
  times >"$tmp/cpu1"
  session_ticks >"$tmp/ticks1"
  # Of the processes that are still there.
  ticks=$(awk 'NR == FNR { before[$1] = $2; next } $1 in before { sum += $2 - before[$1] } END { print sum + 0 }' \
    "$tmp/ticks0" "$tmp/ticks1")
  if [ "$status" -ne 0 ]; then
    echo "bench.sh: $(basename "$1") ${*:2} ended with status $status" >&2
    cat "$tmp/run.log" >&2
    exit 1
  fi
  awk -v a="$t0" -v b="$t1" -v c0="$(children_cpu "$tmp/cpu0")" -v c1="$(children_cpu "$tmp/cpu1")" \
      -v s="$ticks" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f %.1f\n", (b - a) * 1000, (c1 - c0) * 1000 + s * 1000 / hz }'
}

# Sets `command` to the command line of program $1 ("Parlox", "before" or
# "floor") for a run or, with $2 set, for a check.
command_of() {
  case $1 in
    Parlox) command=("$parlox") ;;
    before) command=("$before_exe") ;;
    floor) command=("$floor") ;;
  esac
  if [ -n "${2:-}" ]; then
    case $1 in
      Parlox) command+=(/check) ;;
      floor) command+=(--check) ;;
    esac
  fi
  command+=(de)
}
# Z:\... for a host path: how a Windows program names it.
windows_path() { echo "Z:${1//\//\\}"; }

# Runs program $2 once in a fresh copy of prepared prefix $1; prints its wall
# time and its CPU time in ms. With $3 set, writes the registry and folders it
# left to that file.
run_once() {
  local prep=$1 name=$2 show=${3:-} ms
  local -a command
  command_of "$name"
  rm -rf "$tmp/run"
  python3 bench/prefix.py copy "$prep" "$tmp/run"
  start_session "$tmp/run"
  ms=$(timed "${command[@]}")
  [ -z "$show" ] || wine "$sample" show >"$show"
  stop_session
  unset WINEPREFIX
  rm -rf "$tmp/run"
  echo "$ms"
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

times=$out/times.txt
{
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC')  $(wine --version 2>/dev/null)  $(nproc) CPUs  Parlox.exe $(sha256sum "$parlox" | cut -c1-12)"
  [ -z "$before" ] || echo "# before: Parlox.exe as of $commit $(sha256sum "$before_exe" | cut -c1-12)"
  echo "# extra-shortcuts-per-folder (writes for write-*) program wall-ms cpu-ms"
} >"$times"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
started=$SECONDS

# --- the run ------------------------------------------------------------------

for i in "${!sizes[@]}"; do
  n=${sizes[$i]}
  echo "Run, N=$n: ${runs[$i]} timed runs of each of ${programs[*]} ..."
  for round in $(seq "${runs[$i]}"); do
    read -r -a order <<<"$(turned $((round - 1)) "${programs[@]}")"
    for name in "${order[@]}"; do
      # The first round also records what each program left.
      show=
      [ "$round" -gt 1 ] || show=$tmp/$name-$n.txt
      ms=$(run_once "$tmp/prep-$n" "$name" "$show")
      echo "$n $name $ms" >>"$times"
    done
    [ "$round" -eq 1 ] || continue
    for name in "${programs[@]}"; do
      [ "$name" != floor ] || continue
      if ! grep -q '^LANGCODE (32-bit view): de' "$tmp/$name-$n.txt" || ! grep -q 'Archivverwaltung (64).lnk' "$tmp/$name-$n.txt"; then
        echo "bench.sh: $name's Parlox.exe de did not relabel the sample installation (N=$n):" >&2
        head -30 "$tmp/$name-$n.txt" >&2
        exit 1
      fi
      if ! diff -u "$tmp/$name-$n.txt" "$tmp/floor-$n.txt" >"$tmp/diff-$n.txt"; then
        echo "bench.sh: FAILED: floor.exe and $name's Parlox.exe leave different folders (N=$n), floor.exe needs new rules:" >&2
        head -40 "$tmp/diff-$n.txt" >&2
        exit 1
      fi
    done
    echo "Run, N=$n: ${programs[*]} leave the same registry and folders ($(grep -c ' -> ' "$tmp/Parlox-$n.txt") shortcuts)"
  done
done

# --- the check ------------------------------------------------------------------

for i in "${!sizes[@]}"; do
  n=${sizes[$i]}
  echo "Check, N=$n: a run with de, then ${check_runs[$i]} timed checks of each of Parlox floor ..."
  rm -rf "$tmp/run"
  python3 bench/prefix.py copy "$tmp/prep-$n" "$tmp/run"
  start_session "$tmp/run"
  wine "$parlox" de >"$tmp/run.log" 2>&1 || { echo "bench.sh: Parlox.exe de failed before the checks (N=$n)" >&2; exit 1; }
  stop_session
  # The checks share one session on the relabelled machine: they change
  # nothing, as the end of the series makes sure.
  start_session "$tmp/run"
  wine "$sample" show >"$tmp/checked-$n.txt"
  for name in Parlox floor; do
    command_of $name check
    wine "$winstatus" "$(windows_path "${command[0]}")" "${command[@]:1}" >"$tmp/status.txt" 2>&1 || true
    if ! tr -d '\r' <"$tmp/status.txt" | grep -qx 'exit status 0'; then
      echo "bench.sh: FAILED: ${command[*]##*/} on the machine a run left (N=$n):" >&2
      cat "$tmp/status.txt" >&2
      exit 1
    fi
  done
  for round in $(seq "${check_runs[$i]}"); do
    read -r -a order <<<"$(turned $((round - 1)) Parlox floor)"
    for name in "${order[@]}"; do
      command_of "$name" check
      ms=$(timed "${command[@]}")
      echo "$n check-$name $ms" >>"$times"
    done
  done
  wine "$sample" show >"$tmp/checked-after-$n.txt"
  if ! diff -u "$tmp/checked-$n.txt" "$tmp/checked-after-$n.txt" >&2; then
    echo "bench.sh: FAILED: the checks changed the machine (N=$n)" >&2
    exit 1
  fi
  echo "Check, N=$n: both say a run would change nothing (status 0), and left the machine as it was"
  stop_session
  unset WINEPREFIX
  rm -rf "$tmp/run"
done

# --- one re-target's write ---------------------------------------------------------

if [ "$writes" -gt 0 ]; then
  echo "Write: ${writes} re-targets of one shortcut per process, whole and in place, 7 processes of each ..."
  link='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Veltrano\TessaroCAD64\Archive Admin (64).lnk'
  rm -rf "$tmp/run"
  python3 bench/prefix.py copy "$tmp/prep-0" "$tmp/run"
  start_session "$tmp/run"
  for round in $(seq 7); do
    read -r -a order <<<"$(turned $((round - 1)) whole in-place none)"
    for how in "${order[@]}"; do
      case $how in
        none) ms=$(timed "$floor" --write-cost whole "$link" 0) ;;
        *) ms=$(timed "$floor" --write-cost "$how" "$link" "$writes")
           cp "$tmp/run.log" "$tmp/write-$how.txt" ;;
      esac
      echo "$writes write-$how $ms" >>"$times"
    done
  done
  stop_session
  unset WINEPREFIX
  rm -rf "$tmp/run"
fi
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
minutes=$(awk -v s=$((SECONDS - started)) 'BEGIN { printf "%.1f", s / 60 }')
all_minutes=$(awk -v s=$((SECONDS - bench_start)) 'BEGIN { printf "%.1f", s / 60 }')

# --- the tables ------------------------------------------------------------------

echo
echo "$(wine --version 2>/dev/null), $(nproc) CPUs; load average $load_start at the start, $load_end at the end;" \
     "the bench took $all_minutes minutes, $minutes of them timing."
python3 - "$times" <<'EOF'
import statistics
import sys

times = {}  # program -> size -> [(wall, cpu)] in the order run
for line in open(sys.argv[1]):
    if not line.startswith('#'):
        n, name, wall, cpu = line.split()
        times.setdefault(name, {}).setdefault(int(n), []).append((float(wall), float(cpu)))


def cell(values):
    return f'{statistics.median(values):.0f} ({min(values):.0f}-{max(values):.0f})'


def ratio(a, b):
    """Ratio of the medians, and the range of the ratios of the runs made in the same round."""
    pairs = [x / y for x, y in zip(a, b)]
    return f'{statistics.median(a) / statistics.median(b):.2f} ({min(pairs):.2f}-{max(pairs):.2f})'


def table(title, names, labels, ratios, column):
    sizes = sorted(times[names[0]])
    print()
    print(f'{title}:')
    print()
    head = ['extra shortcuts per folder', 'runs'] + [f'{labels[m]} median ms (min-max)' for m in names]
    head += [f'{labels[a]}/{labels[b]}' for a, b in ratios]
    head += [f'ms per extra shortcut: {labels[m]}' for m in names]
    print('| ' + ' | '.join(head) + ' |')
    print('|' + '---:|' * len(head))
    for n in sizes:
        col = {m: [r[column] for r in times[m][n]] for m in names}
        row = [str(n), str(len(col[names[0]]))] + [cell(col[m]) for m in names]
        row += [ratio(col[a], col[b]) for a, b in ratios]
        for m in names:
            if n and 0 in times[m]:
                base = statistics.median(r[column] for r in times[m][0])
                row.append(f'{(statistics.median(col[m]) - base) / (2 * n):.3f}')
            else:
                row.append('-')
        print('| ' + ' | '.join(row) + ' |')


labels = {'Parlox': 'Parlox', 'before': 'before', 'floor': 'floor', 'check-Parlox': 'Parlox /check',
          'check-floor': 'floor --check'}
run_names = [m for m in ('Parlox', 'before', 'floor') if m in times]
run_ratios = [(m, 'floor') for m in run_names if m != 'floor'] + ([('Parlox', 'before')] if 'before' in times else [])
for column, what in ((0, 'Wall time'), (1, "CPU time (the program's processes, its prefix's wineserver and background processes)")):
    table(f'The run, wine X.exe de. {what}', run_names, labels, run_ratios, column)
    table(f'The check over the relabelled sample. {what}', ['check-Parlox', 'check-floor'], labels,
          [('check-Parlox', 'check-floor')], column)

if 'write-whole' in times:
    print()
    print('One re-target\'s write, in processes of floor.exe --write-cost that write one shortcut COUNT times;')
    print('ms per write = (median of the process - median of a process that writes nothing) / COUNT:')
    print()
    print('| write | COUNT | processes | wall median ms (min-max) | CPU median ms (min-max) | wall ms per write | CPU ms per write |')
    print('|---|---:|---:|---:|---:|---:|---:|')
    (count, none), = times['write-none'].items()
    for how in ('whole', 'in-place'):
        (count, rows), = times[f'write-{how}'].items()
        per = [(statistics.median(r[c] for r in rows) - statistics.median(r[c] for r in none)) / count for c in (0, 1)]
        print(f'| {how} | {count} | {len(rows)} | {cell([r[0] for r in rows])} | {cell([r[1] for r in rows])} '
              f'| {per[0]:.2f} | {per[1]:.2f} |')
    print(f'| nothing (the process, one load) | 0 | {len(none)} | {cell([r[0] for r in none])} '
          f'| {cell([r[1] for r in none])} | - | - |')
EOF
if [ "$writes" -gt 0 ]; then
  echo
  echo "Inside the last process of each kind (wall time, its own clock):"
  sed 's/^/    /' "$tmp/write-whole.txt" "$tmp/write-in-place.txt" | tr -d '\r'
fi
echo
echo "Raw times: $times"
