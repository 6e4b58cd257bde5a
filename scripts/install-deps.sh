#!/usr/bin/env bash
# Installs what building and testing Parlox needs on Debian: the MinGW-w64
# cross toolchain, CMake, GoogleTest's sources, Wine, a virtual X display with
# xdotool for the window tests, ImageMagick for screenshots, a host C
# compiler with the X damage extension's headers for the first-paint
# benchmark's X client (bench/first-paint.sh), the CJK fonts
# that the Japanese, Korean and Chinese window texts need and Wine's own fonts
# (without them a title bar's close box shows the letter "r"), Ansible with
# its Windows collection for the checks of the deployment playbook, and for
# signing releases osslsigncode and OpenSSL, with SoftHSM and OpenSSL's
# PKCS#11 engine for the test of signing with a key on a token, clang-tidy
# and clang-format for the checks of the program's sources, the locale
# sources from which the tests of "auto" compile a Japanese or German locale
# into a folder of their own (Wine writes file names outside ASCII only
# under an installed one), Node.js with the npm registry's PowerShell
# grammar for the checks of the PowerShell examples, and what a minimal
# Debian (apt alone) lacks: git (the format and tidy checks list the sources
# with it), the certificate authorities for npm's registry, `mount` (the
# full-disk test mounts a small tmpfs) and PyYAML (the playbook check).
set -euo pipefail
# Whatever fails says where: a silent stop on a new machine tells nobody what
# is missing.
step="starting"
trap 'echo "install-deps.sh: $step failed (line $LINENO: $BASH_COMMAND)" >&2' ERR

packages=(
  cmake ninja-build python3 python3-yaml
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 mingw-w64-tools
  googletest
  wine wine64
  xvfb xdotool x11-utils imagemagick
  gcc libc6-dev libx11-dev libxdamage-dev
  fonts-noto-cjk fonts-dejavu-core fonts-wine
  ansible
  osslsigncode openssl softhsm2 libengine-pkcs11-openssl
  wixl msitools faketime
  clang-tidy clang-format
  locales
  git ca-certificates mount
)

# Node.js and npm come from Debian only where the machine has none of its own
# (a Node.js of another source brings its npm along).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

# PowerShell scripts are signed from osslsigncode 2.8 on; the signing test is
# run with 2.9. Debian 12 has 2.5, its backports 2.9: where the release's own
# is older, osslsigncode comes from the release's backports.
osslsigncode_min=2.9
sources_dir=${PARLOX_APT_SOURCES_DIR:-/etc/apt/sources.list.d}

# One query for all of them: a machine that has everything is done at once.
# dpkg-query exits 1 when any of them is not installed, and names only the
# installed ones on its standard output.
step="asking dpkg which packages are installed"
installed=$(dpkg-query -W -f='${Package} ${Version} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
installed=$(sed -n 's/ install ok installed$//p' <<<"$installed")
missing=()
for p in "${packages[@]}"; do
  grep -q "^$p " <<<"$installed" || missing+=("$p")
done
ossl_version=$(sed -n 's/^osslsigncode //p' <<<"$installed")
old_osslsigncode=false
if [ -n "$ossl_version" ] && dpkg --compare-versions "$ossl_version" lt "$osslsigncode_min"; then
  old_osslsigncode=true
fi

# apt-get's and dpkg's own account (thousands of lines on a new machine) is
# shown only when the step fails.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || tail -n 30 "$log" >&2
  rm -f "$log"
  return "$status"
}

if [ ${#missing[@]} -gt 0 ] || $old_osslsigncode; then
  SUDO=
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  step="apt-get update"
  $SUDO apt-get update -qq

  # osslsigncode from the backports where the release's candidate is too old.
  from_backports=false
  if $old_osslsigncode || [[ " ${missing[*]} " == *" osslsigncode "* ]]; then
    step="reading osslsigncode's candidate version"
    policy=$(apt-cache policy osslsigncode)
    candidate=$(sed -n 's/^ *Candidate: *//p' <<<"$policy")
    if [ -z "$candidate" ] || [ "$candidate" = "(none)" ] ||
       dpkg --compare-versions "$candidate" lt "$osslsigncode_min"; then
      from_backports=true
    fi
  fi
  if $from_backports; then
    step="adding the backports package source"
    . /etc/os-release
    backports=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}-backports
    list=$sources_dir/parlox-backports.sources
    # A machine that has the backports among its sources already keeps them
    # as they are (a second entry makes apt warn on every run).
    if [ ! -e "$list" ] && ! grep -q " $backports/" <<<"$policy"; then
      echo "Adding the package source $backports ($list) for osslsigncode $osslsigncode_min"
      printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' "Suites: $backports" \
        'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
        $SUDO tee "$list" >/dev/null
      step="apt-get update (with $backports)"
      $SUDO apt-get update -qq
    fi
    rest=()
    for p in "${missing[@]}"; do [ "$p" = osslsigncode ] || rest+=("$p"); done
    missing=(${rest[@]+"${rest[@]}"})
  fi

  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    step="apt-get install ${missing[*]}"
    quietly $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  if $from_backports; then
    echo "Installing: osslsigncode from $backports"
    step="apt-get install osslsigncode from $backports"
    quietly $SUDO apt-get install -y -qq --no-install-recommends -t "$backports" osslsigncode
  fi
fi

# The PowerShell grammar for the checks of the PowerShell examples
# (tests/deploy/check_powershell.mjs): the npm registry's
# tree-sitter-powershell as a .wasm grammar that web-tree-sitter runs under
# Node.js, no native build. npm ci installs the versions of
# tests/deploy/package-lock.json into tests/deploy/node_modules, again only
# when that lock changes; it runs with the real HOME, whose npm settings apply.
deploy_tests=$(cd "$(dirname "$0")/../tests/deploy" && pwd)
if ! cmp -s "$deploy_tests/package-lock.json" "$deploy_tests/node_modules/.installed-lock.json"; then
  echo "Installing the PowerShell grammar (npm ci in tests/deploy)"
  step="npm ci in tests/deploy"
  (cd "$deploy_tests" && npm ci --no-audit --no-fund && cp package-lock.json node_modules/.installed-lock.json)
fi
