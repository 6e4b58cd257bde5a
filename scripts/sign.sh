#!/usr/bin/env bash
# Signs a release folder in place with Authenticode: Parlox.exe and every
# Tonix_XX.dll beside it, and every PowerShell script (.ps1) anywhere in the
# folder, each with a SHA-256 signature that names the program (Windows shows
# that name when Parlox asks for administrator rights). Where only signed
# scripts may run (execution policy AllSigned, Intune's "Enforce script
# signature check"), the signed scripts run as they are. A file that is signed
# already gets the new signature instead of its old one. Sign a folder whose
# scripts are final: a script edited after signing no longer verifies.
#   sign.sh FOLDER
#   sign.sh --files FILE...   signs these files alone: the MSI and its custom
#                             actions' DLL. A Windows Installer package's
#                             signature covers its streams' metadata too
#                             (-add-msi-dse), as signtool's does.
#
# The key comes from the environment, never from the command line, so that
# no password shows in ps or in a build log. Either a PKCS#12 file:
#   PARLOX_SIGN_PKCS12         the .p12/.pfx file: the key and its certificate chain
#   PARLOX_SIGN_PASSWORD_FILE  a file whose first line is its password
# or a PKCS#11 token (smart card, USB token, HSM):
#   PARLOX_SIGN_PKCS11_MODULE  the token's PKCS#11 library
#   PARLOX_SIGN_PKCS11_ENGINE  OpenSSL's PKCS#11 engine, only where OpenSSL does not find
#                              it by itself (it finds Debian's libengine-pkcs11-openssl;
#                              Debian 12's osslsigncode fails when given its path)
#   PARLOX_SIGN_KEY            the key on the token: a pkcs11: URI or its id
#   PARLOX_SIGN_CERTS          the certificate chain as a PEM or DER file, or
#   PARLOX_SIGN_PKCS11_CERT    the certificate on the token: a pkcs11: URI or its id
#   PARLOX_SIGN_PASSWORD_FILE  a file whose first line is the token's PIN (optional)
# and for either:
#   PARLOX_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (optional): with its
#                              counter-signature the signature stays valid after
#                              the certificate has expired
set -euo pipefail
usage="usage: sign.sh FOLDER | sign.sh --files FILE..."
fail() { echo "sign.sh: $*" >&2; exit 1; }

command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (apt-get install osslsigncode)"
if [ "${1:-}" = --files ]; then
  shift
  [ $# -gt 0 ] || fail "$usage"
  for file in "$@"; do [ -f "$file" ] || fail "no file $file"; done
  binaries=("$@")
  scripts=()
else
  folder=${1:?$usage}
  [ -f "$folder/Parlox.exe" ] || fail "no Parlox.exe in $folder"
  shopt -s nullglob
  binaries=("$folder/Parlox.exe" "$folder"/Tonix_*.dll)
  [ ${#binaries[@]} -gt 1 ] || fail "no Tonix_XX.dll beside Parlox.exe in $folder"
  # In a fixed order, so that two runs sign alike and a log reads the same.
  mapfile -d '' scripts < <(find "$folder" -type f -iname '*.ps1' -print0 | LC_ALL=C sort -z)
fi

# The password reaches osslsigncode as the name of a file, which is all that
# ps can show.
password=()
if [ -n "${PARLOX_SIGN_PASSWORD_FILE:-}" ]; then
  [ -r "$PARLOX_SIGN_PASSWORD_FILE" ] || fail "cannot read PARLOX_SIGN_PASSWORD_FILE $PARLOX_SIGN_PASSWORD_FILE"
  password=(-readpass "$PARLOX_SIGN_PASSWORD_FILE")
fi

if [ -n "${PARLOX_SIGN_PKCS12:-}" ]; then
  [ -r "$PARLOX_SIGN_PKCS12" ] || fail "cannot read PARLOX_SIGN_PKCS12 $PARLOX_SIGN_PKCS12"
  # Without it osslsigncode would wait for a password on the terminal.
  [ ${#password[@]} -gt 0 ] || fail "PARLOX_SIGN_PKCS12 needs PARLOX_SIGN_PASSWORD_FILE"
  key=(-pkcs12 "$PARLOX_SIGN_PKCS12" "${password[@]}")
elif [ -n "${PARLOX_SIGN_PKCS11_MODULE:-}" ]; then
  [ -n "${PARLOX_SIGN_KEY:-}" ] || fail "PARLOX_SIGN_PKCS11_MODULE needs PARLOX_SIGN_KEY"
  key=(-pkcs11module "$PARLOX_SIGN_PKCS11_MODULE" -key "$PARLOX_SIGN_KEY" "${password[@]}")
  [ -z "${PARLOX_SIGN_PKCS11_ENGINE:-}" ] || key+=(-pkcs11engine "$PARLOX_SIGN_PKCS11_ENGINE")
  if [ -n "${PARLOX_SIGN_CERTS:-}" ]; then
    key+=(-certs "$PARLOX_SIGN_CERTS")
  elif [ -n "${PARLOX_SIGN_PKCS11_CERT:-}" ]; then
    key+=(-pkcs11cert "$PARLOX_SIGN_PKCS11_CERT")
  else
    fail "PARLOX_SIGN_PKCS11_MODULE needs PARLOX_SIGN_CERTS or PARLOX_SIGN_PKCS11_CERT"
  fi
else
  fail "no signing key: set PARLOX_SIGN_PKCS12 or PARLOX_SIGN_PKCS11_MODULE (see scripts/sign.sh)"
fi
timestamp=()
[ -z "${PARLOX_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$PARLOX_SIGN_TIMESTAMP_URL")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/log
for binary in "${binaries[@]}" "${scripts[@]}"; do
  # Into a new file first, of the same name (osslsigncode tells a script's
  # kind by its name): a file that fails to sign is left as it was.
  out=$work/$(basename "$binary")
  name=$binary
  [ -z "${folder:-}" ] || name=${binary#"$folder"/}
  kind=()
  [[ ${binary,,} != *.msi ]] || kind=(-add-msi-dse)
  if ! osslsigncode sign "${key[@]}" -h sha256 -n Parlox "${kind[@]}" "${timestamp[@]}" \
       -in "$binary" -out "$out" >"$log" 2>&1; then
    cat "$log" >&2
    fail "could not sign $name"
  fi
  chmod --reference="$binary" "$out"
  mv -f "$out" "$binary"
  echo "signed $name"
done
