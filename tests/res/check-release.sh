#!/usr/bin/env bash
# The release zip as administrators download it: one folder holding the
# program, its 13 satellites, the README written for administrators
# (docs/README-admin.md as README.md; not the repository's own README) and
# the documents it links to, every deployment example under deploy/ with a
# ready copy per language code of each engine script that takes no
# parameters (deploy/by-code/CODE/...), and for auto of those that run
# Parlox, the runtime's licence notices and SHA256SUMS, and nothing else. The program stripped, at most 350 KB, and
# every binary free of link times, so that one commit always gives the same
# bytes; batch files with Windows line ends, PowerShell scripts with a
# byte-order mark (Windows PowerShell 5.1 needs it), SHA256SUMS right, the
# notices quoting the toolchain's own texts, ProductName in the version
# resource, and every relative link of every shipped document inside the zip.
# Beside the zip the MSI of the same binaries (its tables checked here; its
# installs under Wine in tests/msi/msi_tests.sh) and SHA256SUMS naming both.
#   check-release.sh BUILD_DIR VERSION
set -euo pipefail
build=${1:?usage: check-release.sh BUILD_DIR VERSION}
version=${2:?usage: check-release.sh BUILD_DIR VERSION}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
windres=${WINDRES:-x86_64-w64-mingw32-windres}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G ZIP -B "$out" >/dev/null)
zip=$out/Parlox-$version-win64.zip
[ -f "$zip" ] || { echo "no $zip"; echo "0 passed, 1 failed"; exit 1; }

# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"

folder=Parlox-$version-win64
mkdir -p "$out/x" && python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$out/x"
top=$out/x/$folder

# --- what the zip holds -------------------------------------------------------

codes=(en de fr it es pt ja pl cs hu ko cn tw)
# The engine scripts that take no parameters: detection and remediation
# scripts, whose one line "$Code = 'de'" sets the code (the requirement
# script has no code, and no copies).
per_code=(detect-parlox.ps1 detect-parlox-registry.ps1 intune/remediation-detect.ps1
  intune/remediation-remediate.ps1 configmgr/discover-parlox.ps1 configmgr/remediate-parlox.ps1)
# Of them, those that run Parlox, which alone can tell what auto stands for
# on a machine: they have an auto copy too (the registry's has none).
per_auto=(detect-parlox.ps1 intune/remediation-detect.ps1 intune/remediation-remediate.ps1
  configmgr/discover-parlox.ps1 configmgr/remediate-parlox.ps1)
expected=$( {
  printf '%s\n' Parlox.exe README.md THIRD-PARTY-NOTICES.txt SHA256SUMS \
    docs/deploying.md docs/deploying-msi.md docs/releasing.md docs/dialog-en.png
  for l in EN DE FR IT ES PT JA PL CS HU KO CN TW; do echo "Tonix_$l.dll"; done
  # Whatever the source tree's deploy/ holds, with its sub-folders.
  (cd "$source_dir" && find deploy -name __pycache__ -prune -o -type f -print)
  for code in "${codes[@]}"; do printf "deploy/by-code/$code/%s\n" "${per_code[@]}"; done
  printf "deploy/by-code/auto/%s\n" "${per_auto[@]}"
} | sed "s|^|$folder/|" | LC_ALL=C sort)
actual=$(python3 -c 'import sys, zipfile; [print(n) for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")]' "$zip" | LC_ALL=C sort)
check "the zip holds the release folder's files and no others" diff <(echo "$expected") <(echo "$actual")
check "README.md in the zip is the administrators' README, docs/README-admin.md" cmp "$top/README.md" "$source_dir/docs/README-admin.md"
check "the checksum file beside the zip is right" bash -c 'cd "$1" && sha256sum -c --strict "$2.sha256"' - "$out" "$(basename "$zip")"

# --- the binaries -------------------------------------------------------------

exe=$top/Parlox.exe
size=$(stat -c %s "$exe")
echo "Parlox.exe: $size bytes"
check "Parlox.exe is at most 350 KB" test "$size" -le $((350 * 1024))
check "Parlox.exe carries no symbol table" bash -c '! "$1" -f "$2" | grep HAS_SYMS' - "$objdump" "$exe"
no_link_time() {
  local stamp
  stamp=$("$objdump" -p "$1" | awk -F'\t' '/^Time\/Date/ {print $NF}')
  case "$stamp" in *1970*) ;; *) echo "$(basename "$1") carries a link time: $stamp"; return 1 ;; esac
}
for binary in "$exe" "$top"/Tonix_*.dll; do
  check "$(basename "$binary") carries no link time" no_link_time "$binary"
done

# The version resource as windres prints it back, without the indentation.
version_rc=$("$windres" -J coff -O rc -i "$exe" | sed 's/^[[:space:]]*//')
#   field | value
version_fields=(
  "CompanyName|Veltrano"
  "FileDescription|Parlox"
  "FileVersion|$version"
  "InternalName|Parlox.exe"
  "OriginalFilename|Parlox.exe"
  "ProductName|Parlox"
  "ProductVersion|$version"
)
for row in "${version_fields[@]}"; do
  IFS='|' read -r field value <<<"$row"
  check "version resource: $field is \"$value\"" grep -qxF "VALUE \"$field\", \"$value\"" <<<"$version_rc"
done

# --- the deployment examples ----------------------------------------------------

# Batch files with CR LF at every line end, PowerShell files with a UTF-8
# byte-order mark; apart from that each example is the source tree's file.
example_as_shipped() { # example_as_shipped PATH: the shipped file against the source's
  local path=$1 shipped=$top/$1 source=$source_dir/$1
  case "${path,,}" in
    *.cmd | *.bat)
      python3 - "$shipped" <<'EOF' || return 1
import sys
data = open(sys.argv[1], 'rb').read()
bare = data.replace(b'\r\n', b'').count(b'\n') + data.replace(b'\r\n', b'').count(b'\r')
if bare or not data.endswith(b'\r\n'):
    sys.exit(f'{sys.argv[1]}: {bare} line ends that are not CR LF, or no CR LF at the end')
EOF
      cmp <(tr -d '\r' <"$shipped") <(tr -d '\r' <"$source") ;;
    *.ps1 | *.psm1 | *.psd1)
      [ "$(head -c 3 "$shipped" | od -An -tx1 | tr -d ' ')" = efbbbf ] || { echo "$path has no byte-order mark"; return 1; }
      cmp <(tail -c +4 "$shipped") <(sed '1s/^\xEF\xBB\xBF//' "$source") ;;
    *)
      cmp "$shipped" "$source" ;;
  esac
}
while IFS= read -r path; do
  check "$path as shipped" example_as_shipped "$path"
done < <(cd "$source_dir" && find deploy -name __pycache__ -prune -o -type f -print | LC_ALL=C sort)

# Each per-code copy: a byte-order mark, then its source's lines with the one
# line "$Code = 'de'" made "$Code = 'CODE'", and no other difference (the
# sources set de).
copy_of_source() { # copy_of_source CODE PATH
  python3 - "$top/deploy/by-code/$1/$2" "$source_dir/deploy/$2" "$1" <<'EOF'
import sys
shipped, source, code = sys.argv[1:]
data = open(shipped, 'rb').read()
if not data.startswith(b'\xef\xbb\xbf'):
    sys.exit(f'{shipped}: no byte-order mark')
copy = data[3:].split(b'\n')
original = open(source, 'rb').read().split(b'\n')
differ = [(a, b) for a, b in zip(original, copy) if a != b]
# The source's own code gives a copy equal to it.
wanted = [] if code == 'de' else [(b"$Code = 'de'", f"$Code = '{code}'".encode())]
if len(copy) != len(original) or differ != wanted:
    sys.exit(f'{shipped} differs from {source} in {differ[:3]!r} (lines: {len(copy)} against {len(original)})')
EOF
}
for code in "${codes[@]}"; do
  for path in "${per_code[@]}"; do
    check "deploy/by-code/$code/$path: its source with the code $code alone" copy_of_source "$code" "$path"
  done
done
for path in "${per_auto[@]}"; do
  check "deploy/by-code/auto/$path: its source with the code auto alone" copy_of_source auto "$path"
done

# --- SHA256SUMS -------------------------------------------------------------------

check "SHA256SUMS: sha256sum -c passes" bash -c 'cd "$1" && sha256sum -c --strict --quiet SHA256SUMS' - "$top"
check "SHA256SUMS lists every other file" diff \
  <(cut -c67- "$top/SHA256SUMS") \
  <(cd "$top" && find . -type f ! -path ./SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)

# --- the notices --------------------------------------------------------------------

notices=$top/THIRD-PARTY-NOTICES.txt
check "THIRD-PARTY-NOTICES.txt is not empty" test -s "$notices"
# Each "--- quoted from FILE ---" block is that file's text, word for word.
quotes_verbatim() {
  python3 - "$1" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding='utf-8').read()
blocks = re.findall(r'^--- quoted from (\S+) ---\n(.*?)\n--- end of quote ---$', text, re.M | re.S)
if not blocks:
    sys.exit('no quoted blocks')
bad = [f'not in {path}: {quote[:60]!r}...' for path, quote in blocks if quote not in open(path, encoding='utf-8').read()]
print(f'{len(blocks)} quoted blocks')
sys.exit('\n'.join(bad) or None)
EOF
}
check "THIRD-PARTY-NOTICES.txt quotes the toolchain's copyright files word for word" quotes_verbatim "$notices"
# A runtime component whose traces are in Parlox.exe has its notice.
#   text in Parlox.exe | heading in the notices
components=(
  "St9exception|1. GCC runtime libraries: libstdc++ and libgcc"
  "mingw-w64-libraries/winpthreads/|2. winpthreads (MinGW-w64's POSIX threads library)"
  "Mingw-w64 runtime failure|3. The MinGW-w64 runtime"
)
exe_strings=$("${STRINGS:-x86_64-w64-mingw32-strings}" -a "$exe")
for row in "${components[@]}"; do
  IFS='|' read -r trace heading <<<"$row"
  if grep -qF "$trace" <<<"$exe_strings"; then
    check "notices for \"$trace\" in Parlox.exe: $heading" grep -qxF "$heading" "$notices"
  fi
done

# --- the MSI beside the zip ------------------------------------------------------------

# One per-machine 64-bit package of the zip's own binaries: its version the
# release's in three fields (PATCH * 1000 + TWEAK), the fixed upgrade code,
# the old product removed before the new one is installed, LANGCODE checked
# before any file is copied and switched to after, the Logs folder's access
# list, and SHA256SUMS beside naming the zip and the package.
msi=$out/Parlox-$version-x64.msi
check "the MSI beside the zip" test -f "$msi"
check "SHA256SUMS beside them names the zip and the MSI, and is right" bash -c \
  'cd "$1" && [ "$(cut -d" " -f3 SHA256SUMS | paste -sd" ")" = "$2 $3" ] && sha256sum -c --strict SHA256SUMS' - \
  "$out" "$(basename "$zip")" "$(basename "$msi")"
table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; } # the rows alone
property() { table Property | awk -F'\t' -v p="$1" '$1 == p { print $2 }'; }
IFS=. read -r v_major v_minor v_patch v_tweak <<<"$version"
expect_eq "MSI: ProductVersion, the release's in three fields" "$(property ProductVersion)" \
  "$v_major.$v_minor.$((v_patch * 1000 + v_tweak))"
expect_eq "MSI: the fixed upgrade code" "$(property UpgradeCode)" "{E0DA09AA-794B-4752-8F80-E562A6D68A36}"
expect_eq "MSI: the publisher" "$(property Manufacturer)" Veltrano
expect_eq "MSI: per machine" "$(property ALLUSERS)" 1
check "MSI: LANGCODE among the secure properties" bash -c '[[ ";$1;" == *";LANGCODE;"* ]]' - \
  "$(property SecureCustomProperties)"
expect_eq "MSI: a 64-bit package" "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')" "x64;1033"
expect_eq "MSI: the 14 binaries, each with the release's version" \
  "$(table File | awk -F'\t' '{ print $3 " " $5 }' | LC_ALL=C sort | paste -sd,)" \
  "$(for f in Parlox.exe $(cd "$top" && ls Tonix_*.dll); do echo "$f $version"; done | LC_ALL=C sort | paste -sd,)"
expect_eq "MSI: the install folder Parlox in ProgramFiles64Folder" \
  "$(table Directory | awk -F'\t' '$1 == "INSTALLDIR" { print $2 " " $3 }')" "ProgramFiles64Folder Parlox"
expect_eq "MSI: every component 64-bit" "$(table Component | awk -F'\t' 'int($4 / 256) % 2 == 0' | wc -l)" 0
sequence() { table InstallExecuteSequence | awk -F'\t' -v a="$1" '$1 == a { print $3 }'; }
check "MSI: CheckLangCode after CostFinalize, before InstallValidate" \
  test "$(sequence CostFinalize)" -lt "$(sequence CheckLangCode)" -a "$(sequence CheckLangCode)" -lt "$(sequence InstallValidate)"
check "MSI: SwitchLanguage after InstallFiles, before InstallFinalize" \
  test "$(sequence InstallFiles)" -lt "$(sequence SwitchLanguage)" -a "$(sequence SwitchLanguage)" -lt "$(sequence InstallFinalize)"
check "MSI: the old product removed before the new one is installed" \
  test "$(sequence InstallInitialize)" -lt "$(sequence RemoveExistingProducts)" -a "$(sequence RemoveExistingProducts)" -lt "$(sequence InstallFiles)"
# 3073: a DLL (1), deferred (1024), not impersonated (2048).
expect_eq "MSI: SwitchLanguage deferred and not impersonated" \
  "$(table CustomAction | awk -F'\t' '$1 == "SwitchLanguage" { print $2 }')" 3073
expect_eq "MSI: the Logs folder for Administrators and SYSTEM alone" \
  "$(table MsiLockPermissionsEx | awk -F'\t' '{ print $2 " " $3 " " $4 }')" "LOGSDIR CreateFolder D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"
mkdir -p "$out/msi" && (cd "$out/msi" && msiextract "$msi" >/dev/null)
packed_same() {
  local f
  for f in Parlox.exe $(cd "$top" && ls Tonix_*.dll); do
    cmp "$(find "$out/msi" -type f -name "$f")" "$top/$f" || return 1
  done
}
check "MSI: its binaries are the zip's, byte for byte" packed_same

# --- the documents' links -------------------------------------------------------------

# Every relative link and image of every shipped Markdown file names a file
# inside the folder (code blocks and code spans are not links).
links_inside() {
  python3 - "$top" <<'EOF'
import pathlib, re, sys, urllib.parse
top = pathlib.Path(sys.argv[1]).resolve()
inline = re.compile(r'!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+["\'(][^)]*)?\)')
reference = re.compile(r'^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)', re.M)
html = re.compile(r'\b(?:src|href)\s*=\s*["\']([^"\']+)["\']', re.I)
bad, count = [], 0
for md in sorted(top.rglob('*.md')):
    text = md.read_text(encoding='utf-8')
    text = re.sub(r'^(```|~~~).*?^\1[^\n]*$', '', text, flags=re.M | re.S)
    text = re.sub(r'(`+).+?\1', '', text, flags=re.S)
    for target in inline.findall(text) + reference.findall(text) + html.findall(text):
        if re.match(r'[A-Za-z][A-Za-z0-9+.-]*:|#|//', target):
            continue
        count += 1
        path = urllib.parse.unquote(re.split(r'[#?]', target)[0])
        resolved = (md.parent / path).resolve()
        if not resolved.is_relative_to(top) or not resolved.exists():
            bad.append(f'{md.relative_to(top)}: {target}')
print(f'{count} relative links')
if not count:
    bad.append('no relative link found at all: the README links to its documents')
sys.exit('\n'.join(bad) or None)
EOF
}
check "every relative link in the shipped documents resolves inside the zip" links_inside

echo "release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
