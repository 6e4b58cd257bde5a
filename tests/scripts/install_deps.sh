#!/usr/bin/env bash
# scripts/install-deps.sh on machines that lack things, with stand-ins for
# dpkg-query, apt-get, apt-cache, npm and sudo first on PATH: dpkg-query
# names only the installed packages and exits 1 when any is missing (as the
# real one does), apt-get and npm record their command lines, apt-cache
# answers osslsigncode's candidate version. Checks that the missing packages
# are asked for, that an old osslsigncode comes from the backports (their
# package source written into a folder of the test's own), that a machine
# with everything stays quiet, and that a failing step is named.
#   install_deps.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "${1:?usage: install_deps.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../support/checks.sh
. "$source_dir/tests/support/checks.sh"

# The script finds tests/deploy beside itself: a tree of its own keeps npm's
# folder out of the checkout.
mkdir -p "$work/tree/scripts" "$work/tree/tests/deploy" "$work/bin"
cp "$source_dir/scripts/install-deps.sh" "$work/tree/scripts/"
cp "$source_dir/tests/deploy/package-lock.json" "$work/tree/tests/deploy/"

cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT PKG...: every package but those in FAKE_MISSING is
# installed (osslsigncode as FAKE_OSSL_VERSION); exit 1 if any is not.
format=${2#-f=}
shift 2
status=0
for p in "$@"; do
  if [[ " $FAKE_MISSING " == *" $p "* ]]; then
    echo "dpkg-query: no packages found matching $p" >&2
    status=1
  else
    v=1.0; [ "$p" != osslsigncode ] || v=$FAKE_OSSL_VERSION
    line=${format//'${Package}'/$p}
    line=${line//'${Version}'/$v}
    line=${line//'${Status}'/install ok installed}
    printf "${line//%/%%}"
  fi
done
exit $status
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_LOG"
if [ "$1" = update ]; then cat "$PARLOX_APT_SOURCES_DIR"/*.sources >>"$FAKE_LOG" 2>/dev/null; fi
[[ "$*" != *"$FAKE_FAIL"* ]] || { echo "E: Unable to locate package" >&2; exit 100; }
STUB
cat >"$work/bin/apt-cache" <<'STUB'
#!/usr/bin/env bash
printf 'osslsigncode:\n  Installed: (none)\n  Candidate: %s\n  Version table:\n' "$FAKE_CANDIDATE"
# FAKE_LISTED: the backports' version is among the machine's sources already.
[ -z "$FAKE_LISTED" ] || printf '     %s 100\n        100 http://deb.debian.org/debian %s/main amd64 Packages\n' "$FAKE_LISTED" "$BACKPORTS"
STUB
cat >"$work/bin/npm" <<'STUB'
#!/usr/bin/env bash
echo "npm $*" >>"$FAKE_LOG"
mkdir -p node_modules
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

. /etc/os-release
backports=$VERSION_CODENAME-backports

# run CASE MISSING OSSL_VERSION CANDIDATE FAIL [LISTED]: runs the script;
# leaves its output in $out, its status in $status, the stand-ins' log in $log.
run() {
  local dir=$work/$1
  mkdir -p "$dir/sources"
  log=$dir/log
  : >"$log"
  out=$(cd "$dir" && PATH="$work/bin:$PATH" FAKE_LOG=$log FAKE_MISSING=$2 FAKE_OSSL_VERSION=$3 \
    FAKE_CANDIDATE=$4 FAKE_FAIL=${5:-no such step} FAKE_LISTED=${6:-} BACKPORTS=$backports \
    PARLOX_APT_SOURCES_DIR=$dir/sources \
    bash "$work/tree/scripts/install-deps.sh" 2>&1)
  status=$?
  sources=$dir/sources
}
# The packages asked from the release (not from the backports), one a line.
installs() { grep '^apt-get install' "$log" | grep -v -- ' -t ' | tr ' ' '\n' | grep -v '^-' | tail -n +3; }

# A first run: nothing of the grammar yet, osslsigncode 2.9 installed.
run grammar "" 2.9-1~bpo12+1 2.5-4
expect_eq "a machine with every package: status" "$status" 0
check "a machine with every package: no apt-get" bash -c '! grep -q apt-get "$1"' - "$log"
check "the grammar is installed with npm ci" grep -qx "npm ci --no-audit --no-fund" "$log"

# The grammar in place (the first run's): nothing to do, nothing said.
run complete "" 2.9-1~bpo12+1 2.5-4
expect_eq "a complete machine: status" "$status" 0
expect_eq "a complete machine: says nothing" "$out" ""
expect_eq "a complete machine: runs neither apt-get nor npm" "$(cat "$log")" ""

# Packages missing from a minimal root; the release's osslsigncode is new enough.
run minimal "mount git wine python3-yaml osslsigncode" "" 2.9-1
expect_eq "a minimal root: status" "$status" 0
check "a minimal root: the package lists are updated" grep -qx "apt-get update -qq" "$log"
expect_eq "a minimal root: the missing ones are installed, and only they" \
  "$(installs | sort | tr '\n' ' ')" "git mount osslsigncode python3-yaml wine "
check "a minimal root: says what it installs" grep -q "^Installing: .*mount" <<<"$out"
check "a minimal root: no backports for a new enough osslsigncode" bash -c '[ -z "$(ls "$1")" ]' - "$sources"

# Table of the backports cases: CASE MISSING INSTALLED_VERSION CANDIDATE
while read -r name missing version candidate; do
  [ "$missing" != - ] || missing=""
  missing=${missing//,/ }
  [ "$version" != - ] || version=""
  run "$name" "$missing" "$version" "$candidate"
  expect_eq "$name: status" "$status" 0
  check "$name: the backports source is written" grep -qx "Suites: $backports" "$sources/parlox-backports.sources"
  check "$name: signed by Debian's archive key" \
    grep -qx "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "$sources/parlox-backports.sources"
  # The stand-in apt-get update logs the sources it would read.
  check "$name: the lists are updated with the backports" grep -qx "Suites: $backports" "$log"
  check "$name: osslsigncode comes from $backports" \
    grep -qx "apt-get install -y -qq --no-install-recommends -t $backports osslsigncode" "$log"
  check "$name: osslsigncode is not asked from the release" bash -c '! grep -qx osslsigncode' <<<"$(installs)"
  check "$name: says so" grep -q "osslsigncode from $backports" <<<"$out"
done <<'CASES'
missing_old_candidate  osslsigncode,mount   -      2.5-4
installed_too_old      -                    2.5-4  2.5-4
no_candidate           osslsigncode         -      (none)
CASES

# Backports among the machine's sources already: osslsigncode comes from
# them, and no second source is written.
run listed "osslsigncode" "" 2.5-4 "" 2.9-1~bpo12+1
expect_eq "backports already listed: status" "$status" 0
check "backports already listed: no second source" bash -c '[ -z "$(ls "$1")" ]' - "$sources"
check "backports already listed: osslsigncode comes from them" \
  grep -qx "apt-get install -y -qq --no-install-recommends -t $backports osslsigncode" "$log"

# A step that fails names itself and ends the script with a failure.
run failing "mount" 2.9-1~bpo12+1 2.5-4 "install"
check "a failing apt-get: non-zero status" test "$status" -ne 0
check "a failing apt-get: the step is named" grep -q "install-deps.sh: apt-get install mount failed" <<<"$out"
run failing_update "mount" 2.9-1~bpo12+1 2.5-4 "update"
check "a failing update: non-zero status" test "$status" -ne 0
check "a failing update: the step is named" grep -q "install-deps.sh: apt-get update failed" <<<"$out"

echo "install-deps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
