#!/usr/bin/env bash
# A signed release, made as a release manager makes one (PARLOX_SIGN on, the
# key from the environment), with a throw-away code-signing certificate:
#  - osslsigncode verifies every binary and every PowerShell script (.ps1,
#    the per-code copies among them) in the zip against that certificate,
#    and not against another one;
#  - the zip's SHA256SUMS holds the signed files;
#  - a binary with its signature removed is byte for byte the unsigned build,
#    and a script with its signature removed is byte for byte the unsigned
#    release's script, so that anyone can check a signed release against the
#    source;
#  - the signed Parlox.exe still does its job under Wine on the sample
#    installation;
#  - the password shows neither in the output nor on any command line;
#  - signing that cannot be done stops the package and leaves files unsigned;
#  - a key on a PKCS#11 token (a SoftHSM token here) signs as well;
#  - a time-stamp server's counter-signature lands in each signature;
#  - the MSI beside the zip is signed, holds the signed binaries and a signed
#    custom actions' DLL, is the unsigned package of those files with a
#    signature added, and installs under Wine's msiexec.
# Runs inside sandbox.sh (WINEPREFIX, HOME and DISPLAY of its own):
#   check-signing.sh BUILD_DIR VERSION
set -uo pipefail
build=${1:?usage: check-signing.sh BUILD_DIR VERSION}
version=${2:?usage: check-signing.sh BUILD_DIR VERSION}
: "${WINEPREFIX:?run this inside sandbox.sh}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
bin=$build/bin
work=$WINEPREFIX/signing # removed with the sandbox
mkdir -p "$work"

# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
fatal() { report FAIL "$1"; echo "signing: $passed passed, $failed failed"; exit 1; }

# --- a throw-away signer, and a second one the binaries must not verify against ---

make_signer() { # make_signer NAME
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Parlox test $1" \
    -addext extendedKeyUsage=codeSigning -addext keyUsage=critical,digitalSignature \
    -keyout "$work/$1.key" -out "$work/$1.pem" >/dev/null 2>&1
}
make_signer signer && make_signer stranger || fatal "openssl made no certificates"
# A password with blanks in it, and one that no other text holds by chance.
password="Parlox test password $(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$password" >"$work/password"
echo "some other password" >"$work/wrong-password"
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" -out "$work/signer.p12" \
  -passout "file:$work/password" || fatal "openssl made no PKCS#12 file"

# Every osslsigncode run leaves its command line in argv.log.
real_osslsigncode=$(command -v osslsigncode) || fatal "osslsigncode is not installed"
mkdir -p "$work/path"
cat >"$work/path/osslsigncode" <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/argv.log"
exec "$real_osslsigncode" "\$@"
EOF
chmod +x "$work/path/osslsigncode"
export PATH=$work/path:$PATH

# --- the signed zip ----------------------------------------------------------------

# What -DPARLOX_SIGN=ON sets for CPack; the environment carries the key.
folder=Parlox-$version-win64
(cd "$build" && PARLOX_SIGN_PKCS12=$work/signer.p12 PARLOX_SIGN_PASSWORD_FILE=$work/password \
  cpack -G ZIP -B "$work/signed" -D CPACK_PARLOX_SIGN=ON) >"$work/cpack.log" 2>&1
zip=$work/signed/$folder.zip
[ -f "$zip" ] || { sed 's/^/    /' "$work/cpack.log"; fatal "cpack made no signed zip"; }
report ok "cpack with signing on made $folder.zip"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/x"
top=$work/x/$folder
binaries=(Parlox.exe $(cd "$bin" && ls Tonix_*.dll))
expect_eq "the release has Parlox.exe and 13 satellites" "${#binaries[@]}" 14
mapfile -t scripts < <(cd "$top" && find . -type f -iname '*.ps1' | sed 's|^\./||' | LC_ALL=C sort)
# The source tree's scripts, six engine scripts in 13 codes each, and the
# five of them that run Parlox for auto too.
expect_eq "the release has the PowerShell scripts and their per-code copies" "${#scripts[@]}" \
  "$(( $(cd "$source_dir" && find deploy -type f -iname '*.ps1' | wc -l) + 6 * 13 + 5 ))"
# And beside the zip the MSI's custom actions' DLL and the MSI itself.
expect_eq "osslsigncode signed each of them, the MSI and its actions' DLL" "$(grep -c '^sign ' "$work/argv.log")" \
  "$(( ${#binaries[@]} + ${#scripts[@]} + 2 ))"

check "the password is not in the package's output" bash -c '! grep -F -- "$1" "$2"' - "$password" "$work/cpack.log"
check "the password is on no osslsigncode command line" bash -c '! grep -F -- "$1" "$2"' - "$password" "$work/argv.log"
check "osslsigncode read the password from its file" grep -qF -- "-readpass $work/password" "$work/argv.log"

check "SHA256SUMS holds the signed files" bash -c 'cd "$1" && sha256sum -c --strict --quiet SHA256SUMS' - "$top"

# Verified against the signer's certificate; the signature then removed must
# give back the unsigned build's bytes.
for binary in "${binaries[@]}"; do
  check "$binary: signature verifies against the signer's certificate" \
    osslsigncode verify -CAfile "$work/signer.pem" -in "$top/$binary"
  rm -f "$work/unsigned"
  osslsigncode remove-signature -in "$top/$binary" -out "$work/unsigned" >/dev/null 2>&1
  check "$binary: without its signature, the unsigned build's bytes" cmp "$work/unsigned" "$bin/$binary"
done
# The scripts as the unsigned release holds them: the examples, with their
# per-code copies, line ends and byte-order marks, before any signing.
mkdir -p "$work/unsigned-release" && cp -r "$source_dir/deploy" "$work/unsigned-release/"
python3 "$source_dir/cmake/finish-release.py" examples "$work/unsigned-release" || report FAIL "finish-release.py examples"
for script in "${scripts[@]}"; do
  check "$script: signature verifies against the signer's certificate" \
    osslsigncode verify -CAfile "$work/signer.pem" -in "$top/$script"
  rm -f "$work/unsigned.ps1"
  osslsigncode remove-signature -in "$top/$script" -out "$work/unsigned.ps1" >/dev/null 2>&1
  check "$script: without its signature, the unsigned release's bytes" cmp "$work/unsigned.ps1" "$work/unsigned-release/$script"
done
check "deploy/by-code/fr/detect-parlox.ps1: no verification against another certificate" \
  bash -c '! osslsigncode verify -CAfile "$1" -in "$2"' - "$work/stranger.pem" "$top/deploy/by-code/fr/detect-parlox.ps1"
check "deploy/by-code/auto/intune/remediation-detect.ps1: signed, an auto copy among them" \
  osslsigncode verify -CAfile "$work/signer.pem" -in "$top/deploy/by-code/auto/intune/remediation-detect.ps1"
check "Parlox.exe: no verification against another certificate" \
  bash -c '! osslsigncode verify -CAfile "$1" -in "$2"' - "$work/stranger.pem" "$top/Parlox.exe"
check "Parlox.exe: the signature names the program" \
  bash -c 'osslsigncode verify -CAfile "$1" -in "$2" | grep -qE "^\s*Text description: Parlox$"' - "$work/signer.pem" "$top/Parlox.exe"

# --- the signed MSI ----------------------------------------------------------------------

# Signed over its streams' metadata too (-add-msi-dse); built of the zip's
# signed binaries and a signed custom actions' DLL. Removing an MSI's
# signature does not give back the unsigned bytes, so the signed package is
# compared, table by table and stream by stream, with an unsigned package
# made here of the same signed files: only the signature's streams differ.
msi=$work/signed/Parlox-$version-x64.msi
check "the signed MSI beside the zip" test -f "$msi"
check "SHA256SUMS beside the zip names the signed MSI" \
  bash -c 'cd "$1" && sha256sum -c --strict SHA256SUMS' - "$work/signed"
check "the MSI: signature verifies against the signer's certificate" \
  osslsigncode verify -CAfile "$work/signer.pem" -in "$msi"
check "the MSI: no verification against another certificate" \
  bash -c '! osslsigncode verify -CAfile "$1" -in "$2"' - "$work/stranger.pem" "$msi"
check "the MSI was signed with its streams' metadata" grep -qE '^sign .*-add-msi-dse .*-x64\.msi' "$work/argv.log"
mkdir -p "$work/msi-signed" && (cd "$work/msi-signed" && msidump -t -s "$msi" >/dev/null)
action=$work/msi-signed/_Streams/Binary.ParloxAction
check "the MSI's custom actions' DLL: signature verifies against the signer's certificate" \
  osslsigncode verify -CAfile "$work/signer.pem" -in "$action"
mkdir -p "$work/msi-files" && (cd "$work/msi-files" && msiextract "$msi" >/dev/null)
check "the MSI holds the zip's signed binaries" bash -c \
  'for f in "${@:3}"; do cmp "$(find "$1" -type f -name "$f")" "$2/$f" || exit 1; done' - "$work/msi-files" "$top" "${binaries[@]}"
cp "$action" "$work/ParloxAction.dll"
python3 "$source_dir/msi/make-msi.py" "$top" "$version" "$work/ParloxAction.dll" "$work/unsigned.msi" ||
  report FAIL "make-msi.py made no unsigned MSI of the signed files"
mkdir -p "$work/msi-unsigned" && (cd "$work/msi-unsigned" && msidump -t -s "$work/unsigned.msi" >/dev/null)
check "the signed MSI: the unsigned package's tables and streams, and a signature" \
  diff -r -x '?DigitalSignature' -x '?MsiDigitalSignatureEx' "$work/msi-unsigned" "$work/msi-signed"
# (A stream of the system's own has a name that starts with the character 5.)
check "the signed MSI: its signature's two streams" test -s "$work/msi-signed/_Streams/"$'\005'DigitalSignature \
  -a -s "$work/msi-signed/_Streams/"$'\005'MsiDigitalSignatureEx

# --- the signed program at work ------------------------------------------------------

drive_c=$WINEPREFIX/drive_c
mkdir -p "$drive_c/Signed"
cp "$top/Parlox.exe" "$top"/Tonix_*.dll "$drive_c/Signed/"
wine "$bin/parlox-sample.exe" install >"$work/sample.out" 2>&1 || { cat "$work/sample.out"; report FAIL "the sample installation"; }
timeout 120 wine 'C:\Signed\Parlox.exe' de >"$work/run.out" 2>&1
expect_eq "signed Parlox.exe de: exit status" "$?" 0
shown=$(wine "$bin/parlox-sample.exe" show 2>/dev/null | tr -d '\r')
check "signed Parlox.exe de: LANGCODE de in the 64-bit view" grep -qxF "LANGCODE (64-bit view): de" <<<"$shown"
check "signed Parlox.exe de: LANGCODE de in the 32-bit view" grep -qxF "LANGCODE (32-bit view): de" <<<"$shown"

# The signed MSI installs under Wine's msiexec and switches the machine.
cp "$msi" "$drive_c/Signed/Parlox.msi"
timeout 300 wine "$bin/winstatus.exe" msiexec /i 'C:\Signed\Parlox.msi' LANGCODE=fr /qn >"$work/msiexec.out" 2>&1
expect_eq "signed MSI, LANGCODE=fr: msiexec's status" "$(tr -d '\r' <"$work/msiexec.out" | sed -n 's/^exit status //p')" 0
shown=$(wine "$bin/parlox-sample.exe" show 2>/dev/null | tr -d '\r')
check "signed MSI, LANGCODE=fr: LANGCODE fr in the 64-bit view" grep -qxF "LANGCODE (64-bit view): fr" <<<"$shown"
check "signed MSI, LANGCODE=fr: the signed Parlox.exe installed" cmp "$drive_c/Program Files/Parlox/Parlox.exe" "$top/Parlox.exe"

# --- signing that cannot be done -------------------------------------------------------

# sign.sh on a copy of the unsigned binaries fails with its message and
# leaves every file unsigned.
#   case | environment | message
refusals=(
  "wrong password|PARLOX_SIGN_PKCS12=$work/signer.p12 PARLOX_SIGN_PASSWORD_FILE=$work/wrong-password|could not sign Parlox.exe"
  "no password file|PARLOX_SIGN_PKCS12=$work/signer.p12|needs PARLOX_SIGN_PASSWORD_FILE"
  "a password file that is not there|PARLOX_SIGN_PKCS12=$work/signer.p12 PARLOX_SIGN_PASSWORD_FILE=$work/nothing|cannot read PARLOX_SIGN_PASSWORD_FILE"
  "no key|PARLOX_SIGN_PASSWORD_FILE=$work/password|no signing key"
  "a token without a key id|PARLOX_SIGN_PKCS11_MODULE=/nothing.so PARLOX_SIGN_CERTS=$work/signer.pem|needs PARLOX_SIGN_KEY"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name environment message <<<"$row"
  rm -rf "$work/copy" && mkdir "$work/copy" && cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$work/copy/"
  # shellcheck disable=SC2086 # the environment row splits at blanks
  env -u PARLOX_SIGN_PKCS12 -u PARLOX_SIGN_PASSWORD_FILE -u PARLOX_SIGN_PKCS11_MODULE $environment \
    bash "$source_dir/scripts/sign.sh" "$work/copy" >"$work/refusal.out" 2>&1
  status=$?
  expect_eq "sign.sh, $name: fails" "$([ $status -ne 0 ] && echo yes || echo "no (status $status)")" yes
  check "sign.sh, $name: says \"$message\"" grep -qF -- "$message" "$work/refusal.out"
  check "sign.sh, $name: every file left unsigned" \
    bash -c 'for f in "$1"/*; do cmp "$f" "$2/$(basename "$f")" || exit 1; done' - "$work/copy" "$bin"
done
# Through the package: no zip at all, rather than an unsigned one.
(cd "$build" && PARLOX_SIGN_PKCS12=$work/signer.p12 PARLOX_SIGN_PASSWORD_FILE=$work/wrong-password \
  cpack -G ZIP -B "$work/refused" -D CPACK_PARLOX_SIGN=ON) >"$work/cpack-refused.log" 2>&1
expect_eq "cpack with a wrong password: fails" "$?" 1
check "cpack with a wrong password: makes no zip" test ! -e "$work/refused/$folder.zip"
check "cpack with a wrong password: makes no MSI" test ! -e "$work/refused/Parlox-$version-x64.msi"

# --- a key on a PKCS#11 token ----------------------------------------------------------------

# A SoftHSM token of the test's own holds the signer's key; the certificate
# comes from a file. OpenSSL finds its PKCS#11 engine by itself.
module=$(dpkg -L libsofthsm2 2>/dev/null | grep '/libsofthsm2\.so$' | head -1)
[ -n "$module" ] && dpkg -s libengine-pkcs11-openssl >/dev/null 2>&1 ||
  fatal "SoftHSM or OpenSSL's PKCS#11 engine is not installed"
export SOFTHSM2_CONF=$work/softhsm2.conf
mkdir -p "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$work/tokens" >"$SOFTHSM2_CONF"
echo 4711 >"$work/pin"
softhsm2-util --init-token --free --label parlox --pin 4711 --so-pin 0815 >/dev/null &&
  openssl pkcs8 -topk8 -nocrypt -in "$work/signer.key" -out "$work/signer.p8" &&
  softhsm2-util --import "$work/signer.p8" --token parlox --label signer --id 01 --pin 4711 >/dev/null ||
  fatal "SoftHSM took no key"
rm -rf "$work/token-signed" && mkdir "$work/token-signed" && cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$work/token-signed/"
PARLOX_SIGN_PKCS11_MODULE=$module PARLOX_SIGN_KEY='pkcs11:token=parlox;object=signer' \
  PARLOX_SIGN_CERTS=$work/signer.pem PARLOX_SIGN_PASSWORD_FILE=$work/pin \
  bash "$source_dir/scripts/sign.sh" "$work/token-signed" >"$work/token.out" 2>&1
status=$?
expect_eq "sign.sh with a PKCS#11 token: status" "$status" 0
[ "$status" -eq 0 ] || sed 's/^/    /' "$work/token.out"
for binary in Parlox.exe Tonix_DE.dll; do
  check "$binary signed with the token: signature verifies against the signer's certificate" \
    osslsigncode verify -CAfile "$work/signer.pem" -in "$work/token-signed/$binary"
done

# --- a time stamp ------------------------------------------------------------------------------

# A time-stamp authority of the test's own on the loopback interface
# counter-signs each signature; osslsigncode verifies it against the
# authority's certificate.
mkdir -p "$work/tsa"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Parlox test time stamps" \
  -addext extendedKeyUsage=critical,timeStamping -addext keyUsage=critical,digitalSignature \
  -keyout "$work/tsa/tsa.key" -out "$work/tsa/tsa.pem" >/dev/null 2>&1 || fatal "openssl made no time-stamp certificate"
python3 "$source_dir/tests/res/timestamp-server.py" "$work/tsa" 2>"$work/tsa/server.err" &
tsa=$!
trap 'kill "$tsa" 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$work/tsa/port" ] && break; sleep 0.1; done
[ -s "$work/tsa/port" ] || { cat "$work/tsa/server.err"; fatal "the time-stamp server did not start"; }
rm -rf "$work/stamped" && mkdir "$work/stamped" && cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$work/stamped/"
PARLOX_SIGN_PKCS12=$work/signer.p12 PARLOX_SIGN_PASSWORD_FILE=$work/password \
  PARLOX_SIGN_TIMESTAMP_URL=http://127.0.0.1:$(cat "$work/tsa/port") \
  bash "$source_dir/scripts/sign.sh" "$work/stamped" >"$work/stamped.out" 2>&1
status=$?
expect_eq "sign.sh with a time-stamp server: status" "$status" 0
[ "$status" -eq 0 ] || sed 's/^/    /' "$work/stamped.out"
for binary in Parlox.exe Tonix_DE.dll; do
  osslsigncode verify -CAfile "$work/signer.pem" -TSA-CAfile "$work/tsa/tsa.pem" -in "$work/stamped/$binary" \
    >"$work/stamped-verify.out" 2>&1
  expect_eq "$binary with a time stamp: verifies" "$?" 0
  check "$binary with a time stamp: the time stamp's signature verifies" \
    grep -q "^Timestamp Server Signature verification: ok" "$work/stamped-verify.out"
done
kill "$tsa" 2>/dev/null

echo "signing: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
