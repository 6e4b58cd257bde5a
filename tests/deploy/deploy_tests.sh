#!/usr/bin/env bash
# The deployment examples under deploy/ and their guide, docs/deploying.md:
#  - the guide: its links resolve in the repository and inside the release
#    zip, its status table is the program's, every engine's return-code table
#    treats each status as it must (check_guide.py);
#  - the examples agree with the release's version, with where Parlox is
#    staged, with the program's statuses, and the scheduled task has the
#    settings it needs (check_examples.py);
#  - every PowerShell script parses by a PowerShell grammar, calls no .NET
#    registry class and is ASCII (check_powershell.mjs), and so does every
#    per-code copy that packaging makes of the engine scripts
#    (cmake/finish-release.py);
#  - the Ansible playbook passes Ansible's syntax check, its tasks use only
#    their modules' options, and its decisions hold for every state and
#    status (check_playbook.py, playbook_state.py);
#  - parlox-switch.cmd, run by Wine's cmd.exe over the sample installation in
#    each state (switch_script_tests.sh).
# Runs inside sandbox.sh (WINEPREFIX, HOME and DISPLAY of its own):
#   deploy_tests.sh BIN [PART [K/N]]   BIN: Parlox.exe, its satellites, parlox-sample.exe, parlox-lockholder.exe
# PART "checks" runs all but the switch script's runs, "switch" those alone,
# K/N the K-th of N shares of them (the test run runs the parts beside each
# other); without it, all.
set -uo pipefail
bin=${1:?usage: deploy_tests.sh BIN [checks|switch [K/N]]}
part=${2:-all}
: "${WINEPREFIX:?run this inside sandbox.sh}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
here=$source_dir/tests/deploy
playbook=$source_dir/deploy/ansible/parlox.yml
# Ansible's own interpreter, which has its modules.
python=$(sed -n '1s/^#! *//p' "$(command -v ansible-playbook)")

# shellcheck source=../support/checks.sh
. "$source_dir/tests/support/checks.sh"
# Runs a helper that prints "ok - " and "FAIL - " lines, and adds them up.
tally() {
  local out; out=$("$@" 2>&1); local status=$?
  echo "$out"
  passed=$((passed + $(grep -c '^ok - ' <<<"$out")))
  failed=$((failed + $(grep -c '^FAIL - ' <<<"$out")))
  [ $status -eq 0 ] || grep -q '^FAIL - ' <<<"$out" || report FAIL "$* ended with status $status"
}

# (not indented, so that the lines keep their history)
if [ "$part" != switch ]; then
tally python3 "$here/check_guide.py" "$source_dir"
tally python3 "$here/check_examples.py" "$source_dir"

# The grammar comes from tests/deploy/package-lock.json (scripts/install-deps.sh).
if [ -d "$here/node_modules/tree-sitter-powershell" ]; then
  tally node "$here/check_powershell.mjs" "$source_dir/deploy"
  # The examples as packaging leaves them, per-code copies and byte-order
  # marks included.
  release=$WINEPREFIX/release-examples
  mkdir -p "$release" && cp -r "$source_dir/deploy" "$release/"
  if python3 "$source_dir/cmake/finish-release.py" examples "$release"; then
    expect_eq "packaging made 13 copies of 6 engine scripts" \
      "$(find "$release/deploy/by-code" -type f -name '*.ps1' | wc -l)" 78
    tally node "$here/check_powershell.mjs" "$release/deploy"
  else
    report FAIL "finish-release.py examples made no per-code copies"
  fi
else
  report FAIL "PowerShell grammar missing in tests/deploy/node_modules: run scripts/install-deps.sh"
fi

export ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_INVENTORY_UNPARSED_WARNING=false
check "playbook: ansible-playbook --syntax-check" \
  ansible-playbook -i localhost, --syntax-check "$playbook"
check "playbook: every task's options are its module's, every condition parses" \
  "$python" "$here/check_playbook.py" "$playbook"
tally "$python" "$here/playbook_state.py" "$playbook"
fi

[ "$part" = checks ] || tally bash "$here/switch_script_tests.sh" "$bin" "${3:-1/1}"

echo "deploy: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
