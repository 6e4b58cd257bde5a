#!/usr/bin/env bash
# The Windows Installer package under Wine's msiexec, each case in a sandbox
# of its own over the sample TessaroCAD installation, msiexec's whole exit
# status read on the Windows side (winstatus.exe) and its verbose log read
# after it:
#  - an install with LANGCODE: 0, the files in place, the Add/Remove Programs
#    entry, the machine switched, Parlox's result line and status in the log;
#  - an install without LANGCODE: 0, the files in place, nothing switched;
#  - a Parlox status that fails the install (a registry view that refuses
#    Parlox's write: 1603): 1603, the package rolled back, Parlox's lines in
#    the log;
#  - Parlox's 1622 (its log's path is a folder): 1603, rolled back;
#  - a LANGCODE Parlox would refuse: 1603 before any file is copied;
#  - no TessaroCAD on the machine: 0, Parlox's 1605 in the log;
#  - a major upgrade from the release before (same three-field version rule
#    that Windows Installer applies): the old product gone, the new one
#    registered, one entry, the machine switched to the language tag's code;
#  - a downgrade: refused, the newer product left as it was;
#  - an uninstall: the files and the entry gone, the language left as it is;
#  - a repair through REINSTALL=ALL: the files back, no switch without
#    LANGCODE, a switch with it.
#
#   msi_tests.sh BUILD_DIR VERSION [CASE...]   builds the packages from
#       BUILD_DIR/bin (as the release does, unsigned), then runs each case
#       (all without CASE) in a sandbox (PARLOX_TEST_ROOT, as sandbox.sh)
#   msi_tests.sh --case CASE BUILD_DIR PACKAGES   one case, inside sandbox.sh
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
self=$source_dir/tests/msi/msi_tests.sh
cases=(install_langcode install_plain parlox_fails parlox_log_fails langcode_refused no_tessarocad upgrade downgrade uninstall repair)

if [ "${1:-}" != --case ]; then
  build=$(cd "${1:?usage: msi_tests.sh BUILD_DIR VERSION [CASE...]}" && pwd)
  version=${2:?usage: msi_tests.sh BUILD_DIR VERSION [CASE...]}
  shift 2
  [ $# -gt 0 ] && cases=("$@")
  : "${PARLOX_TEST_ROOT:?PARLOX_TEST_ROOT is not set}"
  packages=$(mktemp -d "$PARLOX_TEST_ROOT/msi.XXXXXX")
  trap 'rm -rf "$packages"' EXIT
  # This release, and the one before it (the last field one less; 1.0.1.0
  # follows 1.0.0.999).
  IFS=. read -r major minor patch tweak <<<"$version"
  if [ "$tweak" -gt 0 ]; then before=$major.$minor.$patch.$((tweak - 1)); else before=$major.$minor.$((patch - 1)).999; fi
  for v in "$version" "$before"; do
    python3 "$source_dir/msi/make-msi.py" "$build/bin" "$v" "$build/bin/ParloxAction.dll" "$packages/Parlox-$v-x64.msi" ||
      { echo "no package of $v"; echo "msi: 0 passed, 1 failed"; exit 1; }
  done
  cp "$packages/Parlox-$version-x64.msi" "$packages/new.msi"
  cp "$packages/Parlox-$before-x64.msi" "$packages/old.msi"
  ln -s "$build/bin" "$packages/bin"
  total_passed=0 total_failed=0
  for name in "${cases[@]}"; do
    echo "--- $name"
    output=$("$source_dir/tests/support/sandbox.sh" bash "$self" --case "$name" "$build" "$packages" 2>&1)
    status=$?
    echo "$output"
    tally=$(sed -n 's/^case: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' <<<"$output" | tail -n 1)
    if [ -z "$tally" ]; then
      echo "FAIL - $name: the case ended early (status $status)"
      total_failed=$((total_failed + 1))
    else
      read -r p f <<<"$tally"
      total_passed=$((total_passed + p)) total_failed=$((total_failed + f))
      [ "$status" -eq 0 ] || [ "$f" -gt 0 ] || { echo "FAIL - $name: status $status"; total_failed=$((total_failed + 1)); }
    fi
  done
  echo "msi: $total_passed passed, $total_failed failed"
  [ "$total_failed" -eq 0 ]
  exit
fi

# --- one case, inside sandbox.sh --------------------------------------------------

name=${2:?usage: msi_tests.sh --case CASE BUILD_DIR PACKAGES}
build=${3:?usage: msi_tests.sh --case CASE BUILD_DIR PACKAGES}
packages=${4:?usage: msi_tests.sh --case CASE BUILD_DIR PACKAGES}
: "${WINEPREFIX:?run a case inside sandbox.sh}"
bin=$build/bin
# shellcheck source=../support/checks.sh
. "$source_dir/tests/support/checks.sh"

drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/Parlox"
work=$WINEPREFIX/msi # removed with the sandbox
mkdir -p "$drive_c/pkg" "$work"
cp "$packages/new.msi" "$packages/old.msi" "$drive_c/pkg/"
new_code=$(msiinfo export "$packages/new.msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }')
old_code=$(msiinfo export "$packages/old.msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }')
new_version=$(msiinfo export "$packages/new.msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
binaries=(Parlox.exe Tonix_EN.dll Tonix_DE.dll Tonix_FR.dll Tonix_IT.dll Tonix_ES.dll Tonix_PT.dll Tonix_JA.dll
  Tonix_PL.dll Tonix_CS.dll Tonix_HU.dll Tonix_KO.dll Tonix_CN.dll Tonix_TW.dll)

# Each Wine program's output goes to a file: Wine's own services keep a pipe
# open after the program ends.
wine_to() { local out=$1; shift; timeout 300 wine "$@" >"$out" 2>&1; }
sample() { wine_to "$work/sample.out" "$bin/parlox-sample.exe" "$@" || { cat "$work/sample.out"; report FAIL "parlox-sample $*"; }; }
# msi LOG ARGUMENTS...: msiexec ARGUMENTS /qn with its verbose log C:\pkg\LOG.log
# (a Unix copy in $work/LOG.log); prints msiexec's whole exit status.
msi() {
  local log=$1; shift
  wine_to "$work/winstatus.out" "$bin/winstatus.exe" msiexec "$@" /qn /l*v "C:\\pkg\\$log.log"
  tr -d '\r' <"$drive_c/pkg/$log.log" >"$work/$log.log" 2>/dev/null || : >"$work/$log.log"
  tr -d '\r' <"$work/winstatus.out" | sed -n 's/^exit status //p' | tail -n 1
}
# The language each registry view holds, as parlox-sample shows it: "64 32".
views() {
  wine_to "$work/show.out" "$bin/parlox-sample.exe" show
  tr -d '\r' <"$work/show.out" | sed -n 's/^LANGCODE (\(64\|32\)-bit view): //p' | paste -sd' '
}
# The uninstall entries of the 64-bit view, then NAME's value in PRODUCT's.
uninstall_entries() {
  wine_to "$work/uninstall.out" reg.exe query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s
  tr -d '\r' <"$work/uninstall.out" >"$work/uninstall.txt"
}
entry_value() { # entry_value PRODUCT NAME
  awk -v key="\\Uninstall\\$1" -v name="$2" '
    /^HKEY_/ { inside = (substr($0, length($0) - length(key) + 1) == key) }
    inside && $1 == name { sub(/^ *[^ ]+ +REG_[A-Z_]+ */, ""); print }' "$work/uninstall.txt"
}
entries_named() { grep -cxE '    DisplayName +REG_SZ +Parlox' "$work/uninstall.txt"; }
files_present() { # how many of the 14 binaries are in the install folder
  local n=0 f
  for f in "${binaries[@]}"; do [ -f "$folder/$f" ] && n=$((n + 1)); done
  echo "$n"
}
in_log() { grep -qF -- "$2" "$work/$1.log"; } # in_log LOG TEXT
result_line() { grep -m1 '^Parlox: result: ' "$work/$1.log" | sed 's/^Parlox: //'; }

# The checks of an install that went through: files, entry, registration.
installed_well() { # installed_well LOG PRODUCT VERSION
  expect_eq "$1: all 14 binaries in Program Files\\Parlox" "$(files_present)" 14
  check "$1: the Logs folder made" test -d "$folder/Logs"
  uninstall_entries
  expect_eq "$1: the Add/Remove Programs entry's name" "$(entry_value "$2" DisplayName)" Parlox
  expect_eq "$1: the entry's publisher" "$(entry_value "$2" Publisher)" Veltrano
  expect_eq "$1: the entry's version" "$(entry_value "$2" DisplayVersion)" "$3"
  expect_eq "$1: one Parlox entry" "$(entries_named)" 1
}
# The checks of an install that did not go through: nothing left.
nothing_installed() { # nothing_installed LOG
  expect_eq "$1: none of the binaries in Program Files\\Parlox" "$(files_present)" 0
  uninstall_entries
  expect_eq "$1: no Parlox entry in Add/Remove Programs" "$(entries_named)" 0
}

case $name in
install_langcode)
  sample install
  expect_eq "install with LANGCODE=de: status" "$(msi install /i 'C:\pkg\new.msi' LANGCODE=de)" 0
  installed_well "install with LANGCODE=de" "$new_code" "$new_version"
  expect_eq "install with LANGCODE=de: both views switched" "$(views)" "de de"
  check "install with LANGCODE=de: Parlox's result line in the installer's log" \
    grep -qE '^Parlox: result: mode=run code=de views=64:de,32:de .* status=0 ' "$work/install.log"
  check "install with LANGCODE=de: Parlox's status in the installer's log" in_log install "Parlox: exit status 0:"
  check "install with LANGCODE=de: the run logged in Logs\\parlox.log" \
    grep -qF "$(result_line install)" "$folder/Logs/parlox.log"
  ;;
install_plain)
  sample install
  expect_eq "install without LANGCODE: status" "$(msi install /i 'C:\pkg\new.msi')" 0
  installed_well "install without LANGCODE" "$new_code" "$new_version"
  expect_eq "install without LANGCODE: the language left as it was" "$(views)" "en en"
  check "install without LANGCODE: the log says so" in_log install "Parlox: no LANGCODE: the language is left as it is"
  check "install without LANGCODE: Parlox not run" bash -c '! grep -q "^Parlox: running" "$1"' - "$work/install.log"
  check "install without LANGCODE: no Parlox log" test ! -e "$folder/Logs/parlox.log"
  ;;
parlox_fails)
  # The 32-bit view refuses every access: Parlox ends with 1603.
  sample install refuse-32
  expect_eq "Parlox's 1603: the install's status" "$(msi install /i 'C:\pkg\new.msi' LANGCODE=fr)" 1603
  nothing_installed "Parlox's 1603"
  check "Parlox's 1603: its result line in the installer's log" \
    grep -qE '^Parlox: result: mode=run code=fr .* status=1603 ' "$work/install.log"
  check "Parlox's 1603: its status in the installer's log" \
    in_log install "Parlox: exit status 1603: the install fails and is rolled back"
  ;;
parlox_log_fails)
  # Parlox's log cannot be opened: a folder where the file would be.
  sample install
  mkdir -p "$folder/Logs/parlox.log"
  expect_eq "Parlox's 1622: the install's status" "$(msi install /i 'C:\pkg\new.msi' LANGCODE=de)" 1603
  nothing_installed "Parlox's 1622"
  check "Parlox's 1622: its result line in the installer's log" \
    grep -qE '^Parlox: result: mode=run code=de .* status=1622 ' "$work/install.log"
  check "Parlox's 1622: its status in the installer's log" \
    in_log install "Parlox: exit status 1622: the install fails and is rolled back"
  expect_eq "Parlox's 1622: nothing switched" "$(views)" "en en"
  ;;
langcode_refused)
  sample install
  # Codes Parlox refuses with 1639: each fails the install before any file
  # is copied, and the log names it.
  n=0
  for code in de_AT de-AT-1996 nb xx; do
    n=$((n + 1))
    expect_eq "LANGCODE=$code: status" "$(msi "refused-$n" /i 'C:\pkg\new.msi' "LANGCODE=$code")" 1603
    check "LANGCODE=$code: refused in the log" in_log "refused-$n" "Parlox: LANGCODE \"$code\" is none of the 13 codes"
    check "LANGCODE=$code: refused before InstallFiles" \
      bash -c '! grep -q "Action start .*InstallFiles" "$1"' - "$work/refused-$n.log"
  done
  nothing_installed "a refused LANGCODE"
  expect_eq "a refused LANGCODE: the language left as it was" "$(views)" "en en"
  # What Parlox takes, in any letter case, passes the same check.
  expect_eq "LANGCODE=AUTO: status" "$(msi auto /i 'C:\pkg\new.msi' LANGCODE=AUTO)" 0
  check "LANGCODE=AUTO: Parlox ran with it" grep -qE '^Parlox: running .*Parlox\.exe" AUTO "/log:' "$work/auto.log"
  check "LANGCODE=AUTO: the machine's language taken (en under Wine)" \
    grep -qE '^Parlox: result: mode=run code=en .* status=0 ' "$work/auto.log"
  ;;
no_tessarocad)
  expect_eq "no TessaroCAD, LANGCODE=de: status" "$(msi install /i 'C:\pkg\new.msi' LANGCODE=de)" 0
  installed_well "no TessaroCAD" "$new_code" "$new_version"
  check "no TessaroCAD: Parlox's result line in the installer's log" \
    grep -qE '^Parlox: result: mode=run code=de views=64:-,32:- .* status=1605 ' "$work/install.log"
  check "no TessaroCAD: the log says the install goes on" \
    in_log install "Parlox: exit status 1605: TessaroCAD is not installed, nothing to switch; the install goes on"
  ;;
upgrade)
  sample install
  expect_eq "the release before, LANGCODE=de: status" "$(msi old /i 'C:\pkg\old.msi' LANGCODE=de)" 0
  expect_eq "the release before: switched" "$(views)" "de de"
  expect_eq "upgrade, LANGCODE=zh-HK: status" "$(msi install /i 'C:\pkg\new.msi' LANGCODE=zh-HK)" 0
  installed_well "upgrade" "$new_code" "$new_version"
  expect_eq "upgrade: the release before is gone" "$(grep -ciF "\\Uninstall\\$old_code" "$work/uninstall.txt")" 0
  check "upgrade: the installer removed the release before" grep -qE "Action ended .*RemoveExistingProducts\. Return value 1" "$work/install.log"
  expect_eq "upgrade: switched to zh-HK's code" "$(views)" "tw tw"
  ;;
downgrade)
  sample install
  expect_eq "this release: status" "$(msi install /i 'C:\pkg\new.msi' LANGCODE=de)" 0
  expect_eq "the release before over it: status" "$(msi downgrade /i 'C:\pkg\old.msi' LANGCODE=fr)" 1603
  # Wine's msiexec logs neither the launch condition's message nor its
  # failure; the newer product found is in the log.
  check "downgrade: the newer release found" in_log downgrade "Property(S): WIX_DOWNGRADE_DETECTED = $new_code"
  check "downgrade: stopped before InstallFiles" bash -c '! grep -q "Action start .*InstallFiles" "$1"' - "$work/downgrade.log"
  installed_well "after the downgrade" "$new_code" "$new_version"
  expect_eq "after the downgrade: the release before not registered" \
    "$(grep -ciF "\\Uninstall\\$old_code" "$work/uninstall.txt")" 0
  expect_eq "after the downgrade: the language left as it was" "$(views)" "de de"
  ;;
uninstall)
  sample install
  expect_eq "install, LANGCODE=de: status" "$(msi install /i 'C:\pkg\new.msi' LANGCODE=de)" 0
  expect_eq "uninstall: status" "$(msi uninstall /x 'C:\pkg\new.msi' LANGCODE=fr)" 0
  nothing_installed "uninstall"
  expect_eq "uninstall: the language left as it is" "$(views)" "de de"
  check "uninstall: Parlox not run" bash -c '! grep -q "^Parlox: " "$1"' - "$work/uninstall.log"
  # Windows Installer leaves a folder that holds a file it did not install:
  # Parlox's log and the lock file its runs meet at stay, and nothing else.
  expect_eq "uninstall: Parlox's log and lock file alone left in Program Files\\Parlox" \
    "$(cd "$folder" 2>/dev/null && find . -type f | sort | paste -sd' ')" "./Logs/parlox.log ./relabel.lock"
  ;;
repair)
  sample install
  expect_eq "install, LANGCODE=de: status" "$(msi install /i 'C:\pkg\new.msi' LANGCODE=de)" 0
  rm -f "$folder/Parlox.exe" "$folder/Tonix_DE.dll"
  sample store=en
  expect_eq "repair without LANGCODE: status" \
    "$(msi repair /i 'C:\pkg\new.msi' REINSTALL=ALL REINSTALLMODE=amus)" 0
  installed_well "repair without LANGCODE" "$new_code" "$new_version"
  check "repair without LANGCODE: Parlox.exe back, the package's own bytes" \
    cmp "$folder/Parlox.exe" "$bin/Parlox.exe"
  expect_eq "repair without LANGCODE: no switch" "$(views)" "en en"
  check "repair without LANGCODE: Parlox not run" bash -c '! grep -q "^Parlox: running" "$1"' - "$work/repair.log"
  expect_eq "repair with LANGCODE=fr: status" \
    "$(msi repair-fr /i 'C:\pkg\new.msi' REINSTALL=ALL REINSTALLMODE=amus LANGCODE=fr)" 0
  expect_eq "repair with LANGCODE=fr: switched" "$(views)" "fr fr"
  ;;
*)
  echo "no case $name"
  exit 2
  ;;
esac
echo "case: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
