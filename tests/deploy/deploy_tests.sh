#!/usr/bin/env bash
# The deployment examples under deploy/:
#  - the deployment guide prints each example file as it is;
#  - the Ansible playbook passes Ansible's syntax check, its tasks use only
#    their modules' options, and its test of a host that already has the
#    language gives the right answer for each registry state;
#  - the startup script, run by Wine's cmd.exe over the sample installation,
#    skips a machine already in the wanted state, applies a code with Parlox's
#    log where it says, passes Parlox's status on, and refuses what would
#    open Parlox's window.
# Runs inside sandbox.sh (WINEPREFIX, HOME and DISPLAY of its own):
#   deploy_tests.sh BIN      BIN: Parlox.exe, its satellites, parlox-sample.exe
set -uo pipefail
bin=${1:?usage: deploy_tests.sh BIN}
: "${WINEPREFIX:?run this inside sandbox.sh}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
here=$source_dir/tests/deploy
playbook=$source_dir/deploy/ansible/parlox.yml
# Ansible's own interpreter, which has its modules.
python=$(sed -n '1s/^#! *//p' "$(command -v ansible-playbook)")

passed=0
failed=0
report() { # report OK|FAIL NAME
  if [ "$1" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  echo "$1 - $2"
}
check() { # check NAME COMMAND...
  local name=$1; shift
  if "$@"; then report ok "$name"; else report FAIL "$name"; fi
}
expect_eq() { # expect_eq NAME ACTUAL EXPECTED
  if [ "$2" = "$3" ]; then report ok "$1"; else report FAIL "$1: got \"$2\", expected \"$3\""; fi
}
# Adds up the "ok - " and "FAIL - " lines of a helper program.
tally() {
  local out; out=$("$@" 2>&1); local status=$?
  echo "$out"
  passed=$((passed + $(grep -c '^ok - ' <<<"$out")))
  failed=$((failed + $(grep -c '^FAIL - ' <<<"$out")))
  [ $status -eq 0 ] || grep -q '^FAIL - ' <<<"$out" || report FAIL "$* ended with status $status"
}

# --- the Ansible playbook ---------------------------------------------------

export ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_INVENTORY_UNPARSED_WARNING=false
check "playbook: ansible-playbook --syntax-check" \
  ansible-playbook -i localhost, --syntax-check "$playbook"
check "playbook: every task's options are its module's, every condition parses" \
  "$python" "$here/check_playbook.py" "$playbook"
tally "$python" "$here/playbook_state.py" "$playbook"

# --- the guide prints each example file whole ---------------------------------

guide=$source_dir/docs/deploying.md
guide_copy() { # guide_copy PATH: the fenced block after "<!-- file: PATH -->"
  awk -v marker="<!-- file: $1 -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```$/ { exit }
    found == 2 { print }' "$guide"
}
for file in deploy/intune/detect-parlox.ps1 deploy/grouppolicy/parlox-startup.cmd \
            deploy/ansible/parlox.yml deploy/powershell/Invoke-Parlox.ps1; do
  if diff -u <(tr -d '\r' <"$source_dir/$file") <(guide_copy "$file") >"$WINEPREFIX/guide.diff"; then
    report ok "guide: prints $file as it is"
  else
    report FAIL "guide: prints $file as it is"; sed 's/^/    /' "$WINEPREFIX/guide.diff"
  fi
done

# --- the startup script under Wine's cmd.exe --------------------------------

drive_c=$WINEPREFIX/drive_c
reg() { timeout 60 wine 'C:\windows\system32\reg.exe' "$@" >"$WINEPREFIX/reg.out" 2>&1; }
# A view's LANGCODE as the tests write it: the code, "-" for no key, "?" for
# the key without the value.
set_view() { # set_view 64|32 STATE
  case $2 in
    -) reg delete 'HKLM\Software\Tessaro' /f "/reg:$1" ;;
    \?) reg add 'HKLM\Software\Tessaro' /f "/reg:$1" && reg delete 'HKLM\Software\Tessaro' /v LANGCODE /f "/reg:$1" ;;
    *) reg add 'HKLM\Software\Tessaro' /v LANGCODE /t REG_SZ /d "$2" /f "/reg:$1" ;;
  esac
  true
}
view() { # view 64|32: prints the view's state as set_view takes it
  if ! reg query 'HKLM\Software\Tessaro' "/reg:$1"; then echo -; return; fi
  if ! reg query 'HKLM\Software\Tessaro' /v LANGCODE "/reg:$1"; then echo '?'; return; fi
  tr -d '\r' <"$WINEPREFIX/reg.out" | awk '$1 == "LANGCODE" { print $3 }'
}
views() { echo "$(view 64) $(view 32)"; }

# The script beside the release folder, as on a share; the folder's path has
# a blank in it.
mkdir -p "$drive_c/Deploy" "$drive_c/Deploy Share/Parlox-1.0.0.11-win64"
cp "$source_dir/deploy/grouppolicy/parlox-startup.cmd" "$drive_c/Deploy/"
cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$drive_c/Deploy Share/Parlox-1.0.0.11-win64/"
folder='C:\Deploy Share\Parlox-1.0.0.11-win64'
absent='C:\Deploy\nothing here'
log=$drive_c/ProgramData/Parlox/parlox.log

startup() { # startup FOLDER CODE: the script's exit status
  # A window would wait for a click; the time limit ends such a run.
  timeout 120 wine 'C:\windows\system32\cmd.exe' /c 'C:\Deploy\parlox-startup.cmd' "$1" "$2" \
    >"$WINEPREFIX/startup.out" 2>&1
}
expect_status() { # expect_status NAME STATUS EXPECTED: shows the script's output on a mismatch
  expect_eq "$1: status" "$2" "$3"
  [ "$2" = "$3" ] || sed 's/^/    /' "$WINEPREFIX/startup.out"
}
# The log as lines: without the byte-order mark and the CRs.
log_lines() { [ -f "$log" ] && sed '1s/^\xEF\xBB\xBF//' "$log" | tr -d '\r'; }
log_has() { log_lines | grep -qxF -- "$1"; }
# One block per run, each starting with "YYYY-MM-DD hh:mm:ss Parlox ...".
blocks() { log_lines | grep -cE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Parlox '; }

wine "$bin/parlox-sample.exe" install >"$WINEPREFIX/sample.out" 2>&1 ||
  { cat "$WINEPREFIX/sample.out"; report FAIL "the sample installation"; }

# When the machine is already in the wanted state the script exits 0 without
# looking for Parlox; otherwise, with a folder that holds no Parlox.exe, it
# exits 3. Either way it leaves the registry as it was.
#   64-bit view | 32-bit view | code | status
skip_cases=(
  "de|de|de|0"
  "de|de|DE|0"
  "de|-|de|0"
  "-|de|de|0"
  "de|en|de|3"
  "en|de|de|3"
  "?|de|de|3"
  "de|?|de|3"
  "-|-|de|3"
  "de|de|fr|3"
)
for row in "${skip_cases[@]}"; do
  IFS='|' read -r v64 v32 code expected <<<"$row"
  set_view 64 "$v64"; set_view 32 "$v32"
  startup "$absent" "$code"; status=$?
  expect_status "startup, views $v64 $v32, code $code" "$status" "$expected"
  expect_eq "startup, views $v64 $v32, code $code: registry unchanged" "$(views)" "$v64 $v32"
done
set_view 64 en; set_view 32 en

# What would open Parlox's window (no code, a switch in its place) is refused
# before Parlox starts; a code Parlox does not know is refused by Parlox.
#   code | status
refusals=("|2" "/x|2" "-x|2" "xx|2")
for row in "${refusals[@]}"; do
  IFS='|' read -r code expected <<<"$row"
  startup "$folder" "$code"; status=$?
  expect_status "startup, code \"$code\"" "$status" "$expected"
  expect_eq "startup, code \"$code\": registry unchanged" "$(views)" "en en"
done

# A real run, then the same code again.
rm -rf "$drive_c/ProgramData/Parlox"
startup "$folder" de; status=$?
expect_status "startup de" "$status" 0
expect_eq "startup de: LANGCODE in the 64-bit and 32-bit views" "$(views)" "de de"
check "startup de: made the log's folder" test -d "$drive_c/ProgramData/Parlox"
check "startup de: the log exists" test -f "$log"
check "startup de: the log holds \"code: de\"" log_has "  code: de"
check "startup de: the log holds \"exit status: 0\"" log_has "  exit status: 0"
expect_eq "startup de: one run in the log" "$(blocks)" 1
startup "$folder" DE; status=$?
expect_status "startup DE again" "$status" 0
expect_eq "startup DE again: skipped, no second run in the log" "$(blocks)" 1

# Only the 64-bit build: the code lands in its view, the 32-bit view stays
# without the key, and that is success.
set_view 64 en; set_view 32 -
startup "$folder" fr; status=$?
expect_status "startup fr, only the 64-bit build" "$status" 0
expect_eq "startup fr, only the 64-bit build: registry" "$(views)" "fr -"

# No TessaroCAD: Parlox stores nothing and creates no key.
set_view 64 -
startup "$folder" fr; status=$?
expect_status "startup fr, TessaroCAD not installed" "$status" 1
expect_eq "startup fr, TessaroCAD not installed: no key made" "$(views)" "- -"

echo "deploy: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
