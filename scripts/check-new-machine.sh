#!/usr/bin/env bash
# Runs the README's commands as on a new Debian 12 machine: a new root made
# with mmdebstrap (apt and git, nothing else), a clone of this checkout's HEAD
# in it, and there `bash scripts/demo.sh`, `bash scripts/test.sh` or both,
# under chroot in a mount and pid namespace of their own. What the commands
# need they must install themselves; nothing a developer installed by hand
# reaches them. Every process started in the root ends when the command ends
# (the namespace's first process ends them all), and the root is removed
# afterwards unless --keep is given.
#
#   bash scripts/check-new-machine.sh [--keep] [--root DIR] [demo|test|both]
#   bash scripts/check-new-machine.sh [--keep] [--root DIR] -- COMMAND...
#
# The default is both. `-- COMMAND...` runs COMMAND in the clone instead
# (`-- bash` for a shell); with --root DIR naming a root kept earlier it is
# used again as it is, without a new one or a new clone. Extra arguments after
# `test` go to the test command (`test -R install_deps`).
#
# The root gets the machine's package sources and certificate authorities as a
# container build would: the enabled apt sources and apt settings, the name
# servers, the authorities under /usr/local/share/ca-certificates and npm's
# cafile. Needs root, mmdebstrap (installed when missing) and unshare.
set -euo pipefail
trap 'echo "check-new-machine.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

src=$(cd "$(dirname "$0")/.." && pwd)
keep=false
root=
reuse=false
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=true; shift ;;
    --root) root=$2; shift 2 ;;
    --) shift; break ;;
    demo|test|both) break ;;
    *) echo "usage: $0 [--keep] [--root DIR] [demo|test|both [ARGS...]] | -- COMMAND..." >&2; exit 2 ;;
  esac
done
what=${1:-both}
[ $# -eq 0 ] || shift
case $what in
  demo) cmds=("bash scripts/demo.sh") ;;
  test) cmds=("bash scripts/test.sh${*:+ $(printf '%q ' "$@")}") ; cmds=("${cmds[0]% }") ;;
  both) cmds=("bash scripts/demo.sh" "bash scripts/test.sh") ;;
  *) cmds=("$(printf '%q ' "$what" "$@")"); cmds=("${cmds[0]% }") ;;
esac

if [ "$(id -u)" -ne 0 ]; then
  echo "check-new-machine.sh: run as root (it builds a root and uses chroot)" >&2
  exit 2
fi

start=$SECONDS
phase_start=$SECONDS
phase() {
  local now=$SECONDS
  [ -z "${phase_name:-}" ] || printf '== %s: %d min %02d s\n' "$phase_name" $(((now - phase_start) / 60)) $(((now - phase_start) % 60))
  phase_name=$1
  phase_start=$now
  [ -z "$phase_name" ] || echo "== $phase_name ($(date -u +%H:%M:%S) UTC, load $(cut -d' ' -f1-3 /proc/loadavg))"
}

if [ -n "$root" ] && [ -d "$root/etc/apt" ]; then
  reuse=true
  keep=true
  root=$(cd "$root" && pwd)
elif [ -n "$root" ]; then
  mkdir -p "$root"
  root=$(cd "$root" && pwd)
else
  root=$(mktemp -d "${TMPDIR:-/var/tmp}/parlox-new-machine.XXXXXX")
fi

# The root is removed only when nothing is mounted in it any more (the mounts
# live in the namespace, which is gone by then; this guards against a root
# whose mounts leaked into the machine's own namespace).
cleanup() {
  local status=$?
  trap - ERR
  if $keep; then
    echo "== the root is kept: $root"
  elif findmnt -rno TARGET | grep -q "^$root/"; then
    echo "check-new-machine.sh: something is still mounted under $root; left as it is" >&2
  else
    rm -rf --one-file-system "$root"
  fi
  return $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! $reuse; then
  phase "the new root (mmdebstrap)"
  if ! command -v mmdebstrap >/dev/null; then
    echo "installing mmdebstrap"
    apt-get update -qq && apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
  fi
  # The machine's enabled package sources (deb822 .sources and one-line .list
  # files; a file renamed to disable it does not end in either).
  sources=()
  [ ! -s /etc/apt/sources.list ] || ! grep -q '^[[:space:]]*deb' /etc/apt/sources.list || sources+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sources+=("$f")
  done
  # The machine's own settings for reaching its package sources (here: take
  # Release files whose Valid-Until has passed).
  aptopts=()
  [ ! -f /etc/apt/apt.conf.d/99artifact-registry ] || aptopts+=(--aptopt=/etc/apt/apt.conf.d/99artifact-registry)
  mmdebstrap --quiet --variant=apt --include=ca-certificates,git "${aptopts[@]}" \
    bookworm "$root" "${sources[@]}"
  # Keyrings that the sources name and that apt's own do not hold.
  for k in $(sed -n 's/^Signed-By:[[:space:]]*\(\/.*\)/\1/p; s/.*signed-by=\([^] ]*\).*/\1/p' "${sources[@]}" | sort -u); do
    [ -e "$root$k" ] || { mkdir -p "$root$(dirname "$k")"; cp "$k" "$root$k"; }
  done

  phase "the machine's certificate authorities and name servers"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  if [ -d /usr/local/share/ca-certificates ]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
  fi
  chroot "$root" update-ca-certificates 2>&1 >/dev/null | { grep -v "^rehash: warning: skipping ca-certificates.crt" >&2 || true; }
  cafile=$(npm config get cafile 2>/dev/null || true)
  if [ -n "$cafile" ] && [ "$cafile" != null ] && [ "$cafile" != undefined ]; then
    echo "cafile=$cafile" >"$root/etc/npmrc"
  fi

  phase "a clone of HEAD ($(git -C "$src" rev-parse --short HEAD))"
  git clone --quiet --no-hardlinks "$src" "$root/work/parlox"
  git -C "$root/work/parlox" checkout --quiet --detach "$(git -C "$src" rev-parse HEAD)"
fi

# The environment of a new login: what the commands must not depend on is
# left out; the CA variables the machine sets for its tools, and CI, pass.
env_in=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
        LANG=C.UTF-8 TERM="${TERM:-dumb}")
while IFS='=' read -r name value; do
  case $name in
    CI|NODE_EXTRA_CA_CERTS|SSL_CERT_FILE|SSL_CERT_DIR|CURL_CA_BUNDLE|REQUESTS_CA_BUNDLE|GIT_SSL_CAINFO|PIP_CERT)
      env_in+=("$name=$value") ;;
  esac
done < <(env)

# One command in the root: a pid namespace (its first process is the shell
# below; when it ends the kernel ends every process left in the namespace)
# and a mount namespace whose mounts vanish with it. /proc is the
# namespace's own, /sys and /dev (with /dev/pts) the machine's, /dev/shm new.
in_root() {
  unshare --fork --kill-child --pid --mount --propagation private -- bash -euc '
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
    exec chroot "$root" env -i "$@"
  ' bash "$root" "${env_in[@]}" bash -c 'cd /work/parlox && exec "$@"' bash "$@"
}

# From here on a failure is the command's, and its status says so.
trap - ERR
status=0
for cmd in "${cmds[@]}"; do
  phase "$cmd"
  in_root bash -c "$cmd" </dev/null || { status=$?; break; }
done
phase ""
printf '== in all: %d min %02d s (exit status %d)\n' $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) "$status"
exit "$status"
