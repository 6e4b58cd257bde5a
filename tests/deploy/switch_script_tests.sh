#!/usr/bin/env bash
# deploy/parlox-switch.cmd, run by Wine's cmd.exe over the sample installation
# in each state a fleet has: not installed, English, switched, repaired (an
# English shortcut put back beside the switched one), one build only, a view
# that refuses the write, a log folder that is missing, the lock's old name
# squatted by a stranger, an unknown code, Parlox missing; auto and language
# tags, and arguments of no tag's shape. Each case checks the script's
# whole status (read by cmd.exe, not through Wine's 8-bit exit status), the
# registry views, what Parlox's log says it checked and ran (each switch with
# the script's /wait:), the staged copy, and the icacls call that gives the
# default log's folder to Administrators and SYSTEM alone (Wine's icacls only
# reports its arguments, so the call is what can be checked here); a case
# that switched is run once more and must then start no relabel. An icacls
# that fails stops the script with 1622 before Parlox starts.
# Each run of Parlox puts its result line into the script's output, the same
# line as the log's. With PARLOX_CENTRAL_LOG set, the log is copied to that
# folder as %COMPUTERNAME%.log after the runs (a folder that is missing
# changes no status). A staged older release is removed once this one is
# staged; a newer one staged is run instead and stays. "remove" (with a log
# of its choice too) removes this release and older ones, leaves a newer one,
# the logs and the language as they are.
# Runs inside sandbox.sh:
#   switch_script_tests.sh BIN [K/N]   BIN: Parlox.exe, its satellites, parlox-sample.exe, parlox-lockholder.exe
# K/N runs the K-th of N shares (the table's rows dealt out in turn, the
# cases after the table with the last share), so that N sandboxes run them
# all beside each other.
# Prints "ok - ..." and "FAIL - ..." lines.
set -uo pipefail
bin=${1:?usage: switch_script_tests.sh BIN [K/N]}
share_of=${2:-1/1}
share_k=${share_of%/*} share_n=${share_of#*/}
: "${WINEPREFIX:?run this inside sandbox.sh}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(Parlox VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
release=Parlox-$version-win64

# shellcheck source=../support/checks.sh
. "$source_dir/tests/support/checks.sh"

drive_c=$WINEPREFIX/drive_c
out=$WINEPREFIX/out.txt
# Each Wine program's output goes to a file: Wine's own services keep a pipe
# open after the program ends.
wine_quiet() { timeout 120 wine "$@" >"$out" 2>&1; }
# parlox-sample.exe COMMAND. Under load Wine now and then fails to start a
# program at all (status 1 and not a word of output); parlox-sample, which
# always says why it fails, is then started again.
sample() {
  local status
  for _ in 1 2 3; do
    wine_quiet "$bin/parlox-sample.exe" "$@" && return 0
    status=$?
    [ -s "$out" ] && return $status
  done
  return $status
}

# The release folder on a share whose path has a blank and brackets in it, as
# the zip lays it out; and the same folder without Parlox and its libraries.
share="$drive_c/Deploy (share)/$release"
empty="$drive_c/Empty/$release"
# The same release with the central log set, as an administrator sets it.
central="$drive_c/Deploy (central)/$release"
mkdir -p "$share/deploy" "$empty/deploy" "$central/deploy"
cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$share/"
cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$central/"
# Packaging gives .cmd files Windows line ends; so does this copy.
for folder in "$share" "$empty"; do
  sed 's/\r*$/\r/' "$source_dir/deploy/parlox-switch.cmd" >"$folder/deploy/parlox-switch.cmd"
done
sed 's/^set "PARLOX_CENTRAL_LOG="\r*$/set "PARLOX_CENTRAL_LOG=C:\\Log share\\parlox"/; s/\r*$/\r/' \
  "$source_dir/deploy/parlox-switch.cmd" >"$central/deploy/parlox-switch.cmd"
# The setting is set whether the checkout gave the script LF or CRLF line ends.
check "central log set in its copy of the script" grep -q '^set "PARLOX_CENTRAL_LOG=C:' "$central/deploy/parlox-switch.cmd"
share_script="C:\\Deploy (share)\\$release\\deploy\\parlox-switch.cmd"
empty_script="C:\\Empty\\$release\\deploy\\parlox-switch.cmd"
central_script="C:\\Deploy (central)\\$release\\deploy\\parlox-switch.cmd"
central_folder="$drive_c/Log share/parlox"
cp "$bin/parlox-lockholder.exe" "$drive_c/"
# Starts a batch file as an engine does (a cmd.exe of its own) and prints its
# whole status. The script's path is quoted inside the quotes that /s strips.
printf '@echo off\r\ncmd /s /c ""%%~1" %%2 %%3"\r\necho status: %%ERRORLEVEL%%\r\n' >"$drive_c/run.cmd"

staged="$drive_c/Program Files/Parlox/$release"
default_log="$drive_c/Program Files/Parlox/Logs/parlox.log"
custom_log="$drive_c/Logs/parlox.log"
missing_log='C:\No such folder\parlox.log'

reg() { timeout 60 wine 'C:\windows\system32\reg.exe' "$@" >"$WINEPREFIX/reg.out" 2>&1; }
view() { # view 64|32: the view's LANGCODE, "-" when the key cannot be read
  if ! reg query 'HKLM\Software\Tessaro' /v LANGCODE "/reg:$1"; then echo -; return; fi
  tr -d '\r' <"$WINEPREFIX/reg.out" | awk '$1 == "LANGCODE" { print $3 }'
}
views() { echo "$(view 64) $(view 32)"; }
shortcuts() { sample show; tr -d '\r' <"$out"; }

# The texts of a log's lines, without the time, computer and process that
# begin each line.
events() { [ -f "$1" ] && sed '1s/^\xEF\xBB\xBF//' "$1" | tr -d '\r' | cut -d' ' -f4-; }
count_starting() { events "$1" | grep -c -- "^$2"; }

# --- the states ---------------------------------------------------------------

english_link=$WINEPREFIX/english.lnk
desktop="$drive_c/users/Public/Desktop"
# No sample and no staged Parlox, then the sample's COMMANDS: one start of
# parlox-sample (each start of a program costs a good part of a CPU second).
state_absent() {
  rm -rf "$drive_c/Program Files/Parlox" "$drive_c/Logs"
  sample allow-32 remove "$@"
}
state_english() {
  state_absent install ||
    { local status=$?; sed 's/^/    /' "$out"; report FAIL "the sample installation (status $status)"; }
  [ -f "$english_link" ] || cp "$desktop/Archive Admin (64).lnk" "$english_link"
}
state_switched() { state_english; wine_quiet "$bin/Parlox.exe" de; }
# A repair of TessaroCAD puts the English shortcuts back beside the switched
# ones and leaves LANGCODE as it is.
state_repaired() { state_switched; sample repair; }
state_only64() { state_english; reg delete 'HKLM\Software\Tessaro' /f /reg:32; }
state_only32() { state_english; reg delete 'HKLM\Software\Tessaro' /f /reg:64; }
state_refused32() { state_english; sample refuse-32; }
state_staged() {
  state_english
  mkdir -p "$staged" && cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$staged/"
}
state_logs() { state_english; mkdir -p "$drive_c/Logs"; }

# What the script sets, read from it: the seconds a switch waits for another
# run, and how many switches it tries.
script_wait=$(sed -n 's/^set "PARLOX_WAIT=\([0-9]*\)"\r*$/\1/p' "$source_dir/deploy/parlox-switch.cmd")
script_tries=$(sed -n 's/^set "PARLOX_TRIES=\([0-9]*\)"\r*$/\1/p' "$source_dir/deploy/parlox-switch.cmd")
# Wine's icacls reports its command line on its fixme channel, each argument
# quoted, with backslashes doubled (the program's own name as the script
# spelt it).
icacls_arguments='icacls.exe" "C:\\Program Files\\Parlox\\Logs" "/inheritance:r" "/grant:r" "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-18:(OI)(CI)F"'
icacls_calls() { tr -d '\r' <"$WINEPREFIX/switch.out" | grep -c 'fixme:icacls:main stub: '; }
private_log_calls() {
  tr -d '\r' <"$WINEPREFIX/switch.out" | grep 'fixme:icacls:main stub: ' | grep -cF -- "$icacls_arguments"
}

# Runs the script: SCRIPT (share|empty|central), HOLDER (none|stranger), CODE,
# LOG (default|custom|missing). Prints the whole status.
run_switch() {
  local script=$share_script log_argument=()
  [ "$1" = empty ] && script=$empty_script
  [ "$1" = central ] && script=$central_script
  case $4 in
    custom) log_argument=('C:\Logs\parlox.log') ;;
    missing) log_argument=("$missing_log") ;;
  esac
  local command=(wine 'C:\windows\system32\cmd.exe' /c 'C:\run.cmd' "$script" "$3" "${log_argument[@]}")
  [ "$2" = stranger ] && command=(wine 'C:\parlox-lockholder.exe' cmd /c 'C:\run.cmd' "$script" "$3" "${log_argument[@]}")
  # A window would wait for a click; the time limit ends such a run.
  WINEDEBUG=-all,fixme+icacls timeout 300 "${command[@]}" >"$WINEPREFIX/switch.out" 2>&1
  tr -d '\r' <"$WINEPREFIX/switch.out" | sed -n 's/^status: //p' | tail -n 1
}

# The result lines of MODE (check, run) in the script's last output.
output_results() { tr -d '\r' <"$WINEPREFIX/switch.out" | grep -E "^result: mode=$1 code=" ; }

# --- the cases ----------------------------------------------------------------

# checks, runs: how many checks and switches Parlox's log gained. staged: the
# staged copy afterwards. A tag gives its language's code whatever its region
# (the sample runs under Wine, whose display language is English: auto gives
# en).
#   case | state | script | lock holder | code | log | status | views after | checks | runs | staged
cases=(
  "not installed|absent|share|none|de|default|0|- -|0|0|no"
  "English, nothing staged yet|english|share|none|de|default|0|de de|1|1|yes"
  "switched already|switched|share|none|de|default|0|de de|1|0|yes"
  "switched already, code in capitals|switched|share|none|DE|default|0|de de|1|0|yes"
  "repaired after the switch|repaired|share|none|de|default|0|de de|1|1|yes"
  "switched, another code|switched|share|none|fr|default|0|fr fr|1|1|yes"
  "only the 64-bit build|only64|share|none|fr|default|0|fr -|1|1|yes"
  "only the 32-bit build|only32|share|none|fr|default|0|- fr|1|1|yes"
  "32-bit view refuses the write|refused32|share|none|de|default|1603|de en|1|1|yes"
  "unknown code|english|share|none|xx|default|1639|en en|0|0|no"
  "no code|english|share|none||default|1639|en en|0|0|no"
  "a switch in the code's place|english|share|none|/x|default|1639|en en|0|0|no"
  "Parlox missing|english|empty|none|de|default|1619|en en|0|0|no"
  "Parlox staged, the share without it|staged|empty|none|de|default|0|de de|1|1|yes"
  "not installed, Parlox missing|absent|empty|none|de|default|0|- -|0|0|no"
  "log in a folder of one's own|logs|share|none|de|custom|0|de de|1|1|yes"
  "log folder missing|english|share|none|de|missing|1622|en en|0|0|yes"
  "the lock's old name squatted by a stranger|english|share|stranger|de|default|0|de de|1|1|yes"
  "auto on a switched machine: its display language|switched|share|none|auto|default|0|en en|1|1|yes"
  "auto in capitals|switched|share|none|AUTO|default|0|en en|1|1|yes"
  "a tag of a code's own region|english|share|none|de-DE|default|0|de de|1|1|yes"
  "a tag with a script and a region|english|share|none|zh-Hant-TW|default|0|tw tw|1|1|yes"
  "a tag of another region: de-AT gives de|english|share|none|de-AT|default|0|de de|1|1|yes"
  "a tag of another region: zh-HK gives tw|english|share|none|zh-HK|default|0|tw tw|1|1|yes"
  "no tag: an underscore|english|share|none|de_AT|default|1639|en en|0|0|no"
  "no tag: a dash and nothing after it|english|share|none|de-|default|1639|en en|0|0|no"
  "no tag: a region of 4 characters|english|share|none|de-AUT1|default|1639|en en|0|0|no"
  "no tag: four subtags|english|share|none|x-y-z-w|default|1639|en en|0|0|no"
  "a log path but no code|english|share|none|C:\\Logs\\parlox.log|default|1639|en en|0|0|no"
)
row_number=0
for row in "${cases[@]}"; do
  row_number=$((row_number + 1))
  [ $(((row_number - 1) % share_n + 1)) = "$share_k" ] || continue
  IFS='|' read -r name state script holder code log expected expected_views checks runs expect_staged <<<"$row"
  "state_$state"
  log_file=$default_log
  [ "$log" = custom ] && log_file=$custom_log
  checks_before=$(count_starting "$log_file" 'check of code: ')
  runs_before=$(count_starting "$log_file" 'code: ')
  waits_before=$(events "$log_file" | grep -c -E -- "started(: | \\(in a log file .*\\): ).* /wait:$script_wait ")
  before=$(shortcuts)

  status=$(run_switch "$script" "$holder" "$code" "$log")
  expect_eq "$name: status" "$status" "$expected"
  [ "$status" = "$expected" ] || sed 's/^/    /' "$WINEPREFIX/switch.out"
  [ "$state" = refused32 ] && sample allow-32
  expect_eq "$name: registry views" "$(views)" "$expected_views"
  expect_eq "$name: checks in the log" "$(($(count_starting "$log_file" 'check of code: ') - checks_before))" "$checks"
  expect_eq "$name: switches in the log" "$(($(count_starting "$log_file" 'code: ') - runs_before))" "$runs"
  expect_eq "$name: switches started with /wait:$script_wait" \
    "$(($(events "$log_file" | grep -c -E -- "started(: | \\(in a log file .*\\): ).* /wait:$script_wait ") - waits_before))" "$runs"
  # The log's folder is made private where the script logs there: every case
  # that got as far as running Parlox with the default log.
  private=0
  [ "$log" = default ] && [ "$checks" != 0 ] && private=1
  expect_eq "$name: icacls calls" "$(icacls_calls)" "$private"
  # Every run's result line in the script's output, as the log has it; a log
  # that cannot be opened has none, and the output is then the only account.
  if [ "$log" = missing ]; then
    expect_eq "$name: the check's result line in the output" \
      "$(output_results check | sed -n 's/.* status=\([0-9]*\) (.*/\1/p')" 1622
  else
    expect_eq "$name: the checks' result lines in the output" "$(output_results check | wc -l)" "$checks"
  fi
  expect_eq "$name: the switches' result lines in the output" "$(output_results run | wc -l)" "$runs"
  if [ "$checks" != 0 ]; then
    expect_eq "$name: the output's result lines are the log's" "$(output_results '[a-z]*')" \
      "$(events "$log_file" | grep -E '^result: mode=(check|run) ' | tail -n $((checks + runs)))"
  fi
  expect_eq "$name: the log's folder to Administrators and SYSTEM alone" "$(private_log_calls)" "$private"
  if [ "$runs" = 0 ]; then
    expect_eq "$name: shortcuts untouched" "$(shortcuts)" "$before"
  else
    expect_eq "$name: the log's last line is the result line with the status" \
      "$(events "$log_file" | tail -n 1 | sed -n 's/^result: mode=run .* status=\([0-9]*\) (.*/\1/p')" "$expected"
  fi
  if [ "$holder" = stranger ]; then
    expect_eq "$name: the log names no foreign lock" \
      "$(events "$log_file" | grep -c -F 'the lock against overlapping runs is not Parlox')" 0
  fi
  if [ "$expect_staged" = yes ]; then
    expect_eq "$name: staged Parlox.exe and 13 libraries" \
      "$(ls "$staged" 2>/dev/null | grep -ciE '^(parlox\.exe|tonix_[a-z]{2}\.dll)$')" 14
    expect_eq "$name: no partial copy left" "$(ls -d "$staged.partial" 2>/dev/null)" ""
  else
    expect_eq "$name: nothing staged" "$(ls -A "$drive_c/Program Files/Parlox" 2>/dev/null | grep -v -x -e Logs -e relabel.lock)" ""
  fi

  # A machine the script has just switched is compliant: the next start
  # checks and starts no relabel.
  if [ "$expected" = 0 ] && [ "$runs" != 0 ]; then
    before=$(shortcuts)
    checks_before=$(count_starting "$log_file" 'check of code: ')
    runs_before=$(count_starting "$log_file" 'code: ')
    status=$(run_switch "$script" none "$code" "$log")
    expect_eq "$name, then again: status" "$status" 0
    expect_eq "$name, then again: one check" "$(($(count_starting "$log_file" 'check of code: ') - checks_before))" 1
    expect_eq "$name, then again: no switch" "$(($(count_starting "$log_file" 'code: ') - runs_before))" 0
    expect_eq "$name, then again: shortcuts untouched" "$(shortcuts)" "$before"
  fi
done

older="$drive_c/Program Files/Parlox/Parlox-1.0.0.9-win64"
# Newer and older releases, and "remove": run by the first share where
# there are several (the cases after the table are the last share's), so
# that the shares take about the same time.
release_cases() {
local newer status before name folder with_newer expected expected_left row runs_before
# An older release's script on a machine where a newer release is staged
# (a deployment that still runs during a roll-out): the newer Parlox runs,
# stays, and this release is not staged beside it; older ones go. A compliant
# machine then passes the check with the newer Parlox: status 0, no switch.
newer="$drive_c/Program Files/Parlox/Parlox-1.0.0.100-win64"
state_english
mkdir -p "$newer" "$older" && cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$newer/" && cp "$bin/Parlox.exe" "$older/"
status=$(run_switch share none de default)
expect_eq "newer release staged: status" "$status" 0
expect_eq "newer release staged: registry views" "$(views)" "de de"
expect_eq "newer release staged: it stays, this one is not staged, the older one goes" \
  "$(ls "$drive_c/Program Files/Parlox" | grep -v -x -e Logs -e relabel.lock)" "Parlox-1.0.0.100-win64"
# The script's line about the older release it removed makes the log before
# Parlox does: under Wine a file cmd.exe makes lets Everyone read, so Parlox's
# first line says it uses that log as it is ("started (in a log file not
# Administrators' and SYSTEM's alone, ...): COMMAND LINE").
expect_eq "newer release staged: the check and the switch ran it" \
  "$(events "$default_log" |
    grep -c -E 'started(: | \(in a log file .*\): )"C:\\Program Files\\Parlox\\Parlox-1\.0\.0\.100-win64\\Parlox\.exe" ')" 2
check "newer release staged: the script says which Parlox runs" grep -q 'Parlox 1.0.0.100 is staged, newer than this release' "$WINEPREFIX/switch.out"
runs_before=$(count_starting "$default_log" 'code: ')
status=$(run_switch share none de default)
expect_eq "newer release staged, then again: compliant" "$status" 0
expect_eq "newer release staged, then again: no switch" "$(($(count_starting "$default_log" 'code: ') - runs_before))" 0
# Versions compare field by field as numbers: 1.0.0.9 is older than
# 1.0.0.11, 1.0.0.100 newer; 2.0 newer than both.
state_english
mkdir -p "$older" "$drive_c/Program Files/Parlox/Parlox-2.0-win64.partial"
cp "$bin/Parlox.exe" "$older/"
status=$(run_switch share none de default)
expect_eq "versions as numbers: status" "$status" 0
expect_eq "versions as numbers: 1.0.0.9 goes, a 2.0 copy under way stays, this release is staged" \
  "$(ls "$drive_c/Program Files/Parlox" | grep -v -x -e Logs -e relabel.lock | tr '\n' ' ')" "$release Parlox-2.0-win64.partial "
rm -rf "$drive_c/Program Files/Parlox/Parlox-2.0-win64.partial"

# "remove": this release and older ones go, the logs stay, nothing else changes.
mkdir -p "$older" && cp "$bin/Parlox.exe" "$older/"
echo kept >"$drive_c/Program Files/Parlox/Logs/older.log"
before=$(shortcuts)
status=$(run_switch share none remove default)
expect_eq "remove: status" "$status" 0
# The logs stay, and so does Parlox's lock file, which Parlox makes beside them.
expect_eq "remove: no staged Parlox left" "$(ls "$drive_c/Program Files/Parlox" | grep -v -x relabel.lock)" "Logs"
expect_eq "remove: the logs stay" "$(cat "$drive_c/Program Files/Parlox/Logs/older.log")" kept
expect_eq "remove: registry views" "$(views)" "de de"
expect_eq "remove: shortcuts untouched" "$(shortcuts)" "$before"
expect_eq "remove: the default log names what went" \
  "$(events "$default_log" | grep -c -F "parlox-switch.cmd removed: C:\\Program Files\\Parlox\\$release")" 1
status=$(run_switch share none remove default)
expect_eq "remove, nothing staged: status" "$status" 0

# "remove LOGFILE", as an engine's uninstall command gives it: its lines go
# to that log; a newer release stays and is named; the language stays.
#   case | log folder there | newer release staged | status | staged after
removals=(
  "remove with a log|yes|no|0|"
  "remove with a log, a newer release staged|yes|yes|0|Parlox-1.0.0.100-win64"
  "remove with a log whose folder is missing|no|no|1622|$release"
)
for row in "${removals[@]}"; do
  IFS='|' read -r name folder with_newer expected expected_left <<<"$row"
  state_switched
  run_switch share none de default >/dev/null
  rm -rf "$drive_c/Logs" "$newer"
  [ "$folder" = yes ] && mkdir -p "$drive_c/Logs"
  [ "$with_newer" = yes ] && mkdir -p "$newer" && cp "$bin/Parlox.exe" "$newer/"
  before=$(shortcuts)
  status=$(run_switch share none remove custom)
  expect_eq "$name: status" "$status" "$expected"
  expect_eq "$name: what stays staged" "$(ls "$drive_c/Program Files/Parlox" | grep -v -x -e Logs -e relabel.lock | tr '\n' ' ' | sed 's/ $//')" "$expected_left"
  expect_eq "$name: registry views, as the switch left them" "$(views)" "de de"
  expect_eq "$name: shortcuts untouched" "$(shortcuts)" "$before"
  if [ "$expected" = 0 ]; then
    expect_eq "$name: the log names the removal" \
      "$(events "$custom_log" | grep -c -F "parlox-switch.cmd removed: C:\\Program Files\\Parlox\\$release")" 1
    expect_eq "$name: the log names the newer release left alone" \
      "$(events "$custom_log" | grep -c -F 'left alone: C:\Program Files\Parlox\Parlox-1.0.0.100-win64: a newer release')" \
      "$([ "$with_newer" = yes ] && echo 1 || echo 0)"
    expect_eq "$name: the log's last line ends with its status" \
      "$(events "$custom_log" | tail -n 1 | grep -c 'parlox-switch.cmd remove: .*: status 0$')" 1
  fi
done
}
if [ "$share_k" = 1 ] && [ "$share_n" -gt 1 ]; then
  release_cases
  exit 0
fi
[ "$share_k" = "$share_n" ] || exit 0

# The repaired machine's check names each English shortcut that came back,
# the switch that follows removes those plain copies, and the machine is as
# after the first switch: one shortcut per tool, with the caption and the
# German build; a check after it finds nothing to change.
state_switched
first_switch=$(shortcuts)
sample repair
run_switch share none de default >/dev/null
expect_eq "repaired: the check names each English shortcut put back" \
  "$(events "$default_log" | grep -c -F "would remove: ")" 10
expect_eq "repaired: the switch removes each of them" \
  "$(events "$default_log" | grep -c -F "removed: ")" 10
expect_eq "repaired: the machine is as after the first switch" "$(shortcuts)" "$first_switch"
runs_before=$(count_starting "$default_log" 'code: ')
status=$(run_switch share none de default)
expect_eq "repaired, then again: status" "$status" 0
expect_eq "repaired, then again: no switch" "$(($(count_starting "$default_log" 'code: ') - runs_before))" 0

# The tries and the wait fit a startup script's 10 minutes (600 s for all
# startup scripts together), with a minute and more to spare for the rest.
expect_eq "the script's tries times its wait leave room in 600 s" \
  "$([ -n "$script_wait" ] && [ -n "$script_tries" ] && [ $((script_wait * script_tries)) -le 480 ] && echo yes)" yes

# An icacls that fails (a program of the test's own in its place, which
# exits 2 on arguments it does not know): the script stops with 1622 before
# Parlox starts, and nothing changes.
state_english
# Renamed aside, never written over: the prefix's programs are hard links
# into the pristine prefix.
system32=$drive_c/windows/system32
mv "$system32/icacls.exe" "$system32/icacls.exe.wine"
cp "$bin/parlox-sample.exe" "$system32/icacls.exe"
before=$(shortcuts)
status=$(WINEDLLOVERRIDES="$WINEDLLOVERRIDES;icacls.exe=n" run_switch share none de default)
expect_eq "icacls fails: status" "$status" 1622
expect_eq "icacls fails: registry views" "$(views)" "en en"
expect_eq "icacls fails: Parlox did not run" "$(count_starting "$default_log" '')" 0
expect_eq "icacls fails: shortcuts untouched" "$(shortcuts)" "$before"
check "icacls fails: the script says so" grep -q 'access list of .* could not be set' "$WINEPREFIX/switch.out"
rm -f "$system32/icacls.exe" && mv "$system32/icacls.exe.wine" "$system32/icacls.exe"

# The central log: after a switch, and after a check that finds nothing to
# change, the share's folder holds the machine's log as COMPUTERNAME.log, the
# local log whole; the local log stays. The computer's name is the one each
# log line bears.
state_english
rm -rf "$drive_c/Log share" && mkdir -p "$central_folder"
status=$(run_switch central none de default)
expect_eq "central log: status" "$status" 0
computer=$(sed '1s/^\xEF\xBB\xBF//' "$default_log" | head -n 1 | cut -d' ' -f2)
expect_eq "central log: one file, the computer's" "$(ls "$central_folder")" "$computer.log"
check "central log: the local log, whole" cmp -s "$default_log" "$central_folder/$computer.log"
expect_eq "central log: the switch's result line in the output" "$(output_results run | wc -l)" 1
status=$(run_switch central none de default)
expect_eq "central log, then again: status" "$status" 0
check "central log, then again: the copy holds the check too" cmp -s "$default_log" "$central_folder/$computer.log"
expect_eq "central log, then again: still one file" "$(ls "$central_folder")" "$computer.log"
# A share folder that is not there: the status stays Parlox's, the script
# says the copy failed, the local log has it all.
state_english
rm -rf "$drive_c/Log share"
status=$(run_switch central none de default)
expect_eq "central log missing: status" "$status" 0
expect_eq "central log missing: registry views" "$(views)" "de de"
check "central log missing: the script says so" grep -q 'The log could not be copied to' "$WINEPREFIX/switch.out"
expect_eq "central log missing: the local log has the switch" "$(count_starting "$default_log" 'code: ')" 1
expect_eq "central log off (as shipped): no copy named" \
  "$(grep -c '^set "PARLOX_CENTRAL_LOG="' "$source_dir/deploy/parlox-switch.cmd")" 1

# A new release replaces a staged older one: its folder, and a copy of it
# left unfinished, go once this release is staged; other files in the
# Parlox folder and the logs stay.
state_english
mkdir -p "$older" "$older.partial" "$drive_c/Program Files/Parlox/Logs"
cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$older/"
cp "$bin/Parlox.exe" "$older.partial/"
echo kept >"$drive_c/Program Files/Parlox/Logs/older.log"
status=$(run_switch share none de default)
expect_eq "older release staged: status" "$status" 0
expect_eq "older release staged: only this release is left" \
  "$(ls "$drive_c/Program Files/Parlox" | grep -v -x -e Logs -e relabel.lock)" "$release"
expect_eq "older release staged: this release whole" \
  "$(ls "$staged" | grep -ciE '^(parlox\.exe|tonix_[a-z]{2}\.dll)$')" 14
expect_eq "older release staged: the logs stay" "$(cat "$drive_c/Program Files/Parlox/Logs/older.log")" kept
# Also where this release was staged already.
mkdir -p "$older" && cp "$bin/Parlox.exe" "$older/"
status=$(run_switch share none de default)
expect_eq "older release beside this one: status" "$status" 0
expect_eq "older release beside this one: removed" "$(ls -d "$older" 2>/dev/null)" ""
[ "$share_n" -gt 1 ] || release_cases
