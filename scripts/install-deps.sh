#!/usr/bin/env bash
# Installs what building and testing Parlox needs on Debian: the MinGW-w64
# cross toolchain, CMake, GoogleTest's sources, Wine, a virtual X display with
# xdotool for the window tests, ImageMagick for screenshots, the CJK fonts
# that the Japanese, Korean and Chinese window texts need and Wine's own fonts
# (without them a title bar's close box shows the letter "r"), Ansible with
# its Windows collection for the checks of the deployment playbook, and for
# signing releases osslsigncode and OpenSSL, with SoftHSM and OpenSSL's
# PKCS#11 engine for the test of signing with a key on a token, clang-tidy
# and clang-format for the checks of the program's sources, the locale
# sources from which the tests of "auto" compile a Japanese or German locale
# into a folder of their own (Wine writes file names outside ASCII only
# under an installed one), and Node.js with the npm registry's PowerShell
# grammar for the checks of the PowerShell examples.
set -euo pipefail

packages=(
  cmake ninja-build python3
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 mingw-w64-tools
  googletest
  wine wine64
  xvfb xdotool x11-utils imagemagick
  fonts-noto-cjk fonts-dejavu-core fonts-wine
  ansible
  osslsigncode openssl softhsm2 libengine-pkcs11-openssl
  wixl msitools faketime
  clang-tidy clang-format
  locales
)

# Node.js and npm come from Debian only where the machine has none of its own
# (a Node.js of another source brings its npm along).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

# One query for all of them: a machine that has everything is done at once.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | sed -n 's/ install ok installed$//p')
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The PowerShell grammar for the checks of the PowerShell examples
# (tests/deploy/check_powershell.mjs): the npm registry's
# tree-sitter-powershell as a .wasm grammar that web-tree-sitter runs under
# Node.js, no native build. npm ci installs the versions of
# tests/deploy/package-lock.json into tests/deploy/node_modules, again only
# when that lock changes; it runs with the real HOME, whose npm settings apply.
deploy_tests=$(cd "$(dirname "$0")/../tests/deploy" && pwd)
if ! cmp -s "$deploy_tests/package-lock.json" "$deploy_tests/node_modules/.installed-lock.json"; then
  (cd "$deploy_tests" && npm ci --no-audit --no-fund && cp package-lock.json node_modules/.installed-lock.json)
fi
