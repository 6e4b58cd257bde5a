#!/usr/bin/env bash
# The deployment examples under deploy/ and their guide, docs/deploying.md:
#  - the guide: its links resolve in the repository and inside the release
#    zip, its status table is the program's, every engine's return-code table
#    treats each status as it must (check_guide.py);
#  - the examples agree with the release's version, with where Parlox is
#    staged, with the program's statuses, and the scheduled task has the
#    settings it needs (check_examples.py);
#  - every PowerShell script parses by a PowerShell grammar, calls no .NET
#    registry class, is ASCII, and captures Parlox's result line from its
#    standard output and writes it (check_powershell.mjs), and so does every
#    per-code copy that packaging makes of the engine scripts
#    (cmake/finish-release.py), which also sets the examples' version;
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
# Runs a helper that prints "ok - ", "FAIL - " and "skip - " lines, and adds
# them up.
skipped=0
tally() {
  local out; out=$("$@" 2>&1); local status=$?
  echo "$out"
  passed=$((passed + $(grep -c '^ok - ' <<<"$out")))
  failed=$((failed + $(grep -c '^FAIL - ' <<<"$out")))
  skipped=$((skipped + $(grep -c '^skip - ' <<<"$out")))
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
  version=$(sed -n 's/^project(Parlox VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
  if python3 "$source_dir/cmake/finish-release.py" examples "$release" "$version"; then
    expect_eq "packaging made 13 copies of 6 engine scripts, and an auto copy of the 5 that run Parlox" \
      "$(find "$release/deploy/by-code" -type f -name '*.ps1' | wc -l)" 83
    expect_eq "packaging: the auto copies are those of the scripts that run Parlox" \
      "$(cd "$release/deploy/by-code/auto" && find . -type f | sort | tr '\n' ' ')" \
      "$(cd "$source_dir/deploy" && grep -rlF '$parlox' --include='*.ps1' detect-parlox.ps1 intune configmgr | sed 's|^|./|' | sort | tr '\n' ' ')"
    tally node "$here/check_powershell.mjs" "$release/deploy"
  else
    report FAIL "finish-release.py examples made no per-code copies"
  fi
  # Packaging sets the examples' version from the one it is given: every
  # version line, per-code copies included, and every release folder named.
  other=$WINEPREFIX/release-other
  mkdir -p "$other" && cp -r "$source_dir/deploy" "$other/"
  if python3 "$source_dir/cmake/finish-release.py" examples "$other" 9.8.7.6; then
    expect_eq "packaging: every version line is the release's" \
      "$(grep -rhE "^(\\\$Version = '|set \"PARLOX_VERSION=|    parlox_version: )" "$other/deploy" | tr -d '\r' |
        grep -vcE "^(\\\$Version = '9\.8\.7\.6'|set \"PARLOX_VERSION=9\.8\.7\.6\"|    parlox_version: 9\.8\.7\.6)$")" 0
    expect_eq "packaging: version lines in 6 scripts, 70 per-code copies, the switch script and the playbook" \
      "$(grep -rlE "^(\\\$Version = '|set \"PARLOX_VERSION=|    parlox_version: )9\.8\.7\.6" "$other/deploy" | wc -l)" 78
    expect_eq "packaging: no other release named" \
      "$(grep -rhoE 'Parlox-[0-9][0-9.]*-win64' "$other/deploy" | sort -u)" "Parlox-9.8.7.6-win64"
  else
    report FAIL "finish-release.py examples did not take the version 9.8.7.6"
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

echo "deploy: $passed passed, $failed failed, $skipped skipped (each says why)"
[ "$failed" -eq 0 ]
