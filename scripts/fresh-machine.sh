#!/usr/bin/env bash
# Runs the README's two set-up commands as a new user would, on a machine that has nothing: a
# minimal Debian 12 root (mmdebstrap, variant apt, plus git and ca-certificates), this repository
# cloned into it, and the lines of the README's first code block run there as root, one after the
# other. A package that only this machine has then shows as a failure here.
# Usage (as root): scripts/fresh-machine.sh [FOLDER]   FOLDER: where the root goes (default: a
# new folder under /var/tmp), removed at the end unless ARBO_KEEP_FRESH_ROOT=1.
# With ARBO_FRESH_THEN=COMMAND, once both have passed, the shared folder beside this repository
# (the UCI data sets and reference outputs) is bound beside the clone and COMMAND runs in the root
# too, on the builds just made: CI runs the whole test suite there rather than building it again.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
die() { echo "fresh-machine: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (mmdebstrap, chroot and mounts)"
command -v mmdebstrap >/dev/null || die "mmdebstrap is missing: apt-get install mmdebstrap"

# The commands come from the README itself, so the two cannot drift apart.
mapfile -t commands < <(awk '/^```/ { if (inside) exit; inside = 1; next } inside && NF' "$repo/README.md")
((${#commands[@]} == 2)) || die "expected two commands in the README's first code block, found ${#commands[@]}"

root="${1:-$(mktemp -d /var/tmp/arbo-fresh.XXXXXX)}"
mounted=()
cleanup() {
  # Daemons a package started inside the root (munge, say) would hold its mounts.
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null || true
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  # Nothing is removed while anything is still mounted inside: a bound folder of the same file
  # system would not stop rm's --one-file-system.
  if grep -q " $root/" /proc/self/mounts; then
    echo "fresh-machine: $root still has mounts inside; left in place" >&2
  elif [ "${ARBO_KEEP_FRESH_ROOT:-0}" != 1 ]; then
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

# The root reaches Debian's packages through the same sources as this machine.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$f" ] && sources+=("$f")
done
((${#sources[@]})) || die "this machine has no apt sources to give the new root"

start=$(date +%s)
echo "fresh-machine: making a minimal Debian 12 root in $root"
mmdebstrap --quiet --variant=apt --include=git,ca-certificates bookworm "$root" "${sources[@]}"
# The machine's own name and name service, as an installed system has them (Slurm's daemons
# find each other by the host's name).
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/hosts "$root/etc/hosts"
cp /etc/hostname "$root/etc/hostname" 2>/dev/null || true
# As in every chroot, packages do not start their services.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
for m in proc sys dev; do
  mount --rbind "/$m" "$root/$m"
  mount --make-rslave "$root/$m"
  mounted+=("$root/$m")
done
git clone --quiet "file://$repo" "$root/root/arbo"
echo "fresh-machine: root ready after $(($(date +%s) - start)) s"

for command in "${commands[@]}"; do
  echo "fresh-machine: \$ $command"
  t=$(date +%s)
  # A login-like environment: no variables of this session leak in.
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb LANG=C.UTF-8 \
    chroot "$root" /bin/bash -c "cd /root/arbo && $command" \
    || die "failed after $(($(date +%s) - t)) s: $command"
  echo "fresh-machine: passed in $(($(date +%s) - t)) s: $command"
done
echo "fresh-machine: both README commands passed in a fresh Debian 12 root ($(($(date +%s) - start)) s in all)"

if [ -n "${ARBO_FRESH_THEN:-}" ]; then
  if [ -d "$repo/../shared" ]; then
    mkdir -p "$root/root/shared"
    mount --bind "$repo/../shared" "$root/root/shared"
    mounted+=("$root/root/shared")
    mount -o remount,bind,ro "$root/root/shared"  # read only: nothing in the root can change it
  fi
  echo "fresh-machine: \$ $ARBO_FRESH_THEN"
  t=$(date +%s)
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen chroot "$root" /bin/bash -c "cd /root/arbo && $ARBO_FRESH_THEN" \
    || die "failed after $(($(date +%s) - t)) s: $ARBO_FRESH_THEN"
  echo "fresh-machine: passed in $(($(date +%s) - t)) s: $ARBO_FRESH_THEN"
fi
