#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's set-up on a fresh Debian machine: a debootstrap --variant=minbase
# chroot of this machine's release, made from its own apt source, a clean
# clone of HEAD inside, and as root there `./run demo`, then `./run test`.
# Fails when either fails. Needs root; installs what
# scripts/packages/fresh-debian.txt lists.
#
#   scripts/fresh_debian.sh [work folder]     (default build/fresh-debian)
#
# The chroot is made anew on every run. Only downloaded .deb files are kept
# between runs (<work>/debs, or the folder XAMO_DEB_CACHE names; bind-mounted
# as the chroot's apt archive cache):
# apt still installs exactly what the package lists name, so a package missing
# from a list is missing in the chroot.
# JOBS caps the build and the tests inside, as it does outside.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
work=$(mkdir -p "${1:-build/fresh-debian}" && cd "${1:-build/fresh-debian}" && pwd)
jobs=${JOBS:-$(nproc)}
target=$work/root
debs=${XAMO_DEB_CACHE:-$work/debs}

[[ $(id -u) -eq 0 ]] || { echo "fresh_debian: must run as root (debootstrap, chroot, mounts)" >&2; exit 1; }
missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done <scripts/packages/fresh-debian.txt
if ((${#missing[@]})); then
  echo "fresh_debian: installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# shellcheck source=deps/apt_entries.sh
. scripts/deps/apt_entries.sh
entries=$(deb_entries | sort -u)
mirror=$(awk -v suite="$codename" '$2 == suite { print $1; exit }' <<<"$entries")
[[ -n "$mirror" ]] || { echo "fresh_debian: no deb entry for $codename in the apt source list" >&2; exit 1; }

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM
mount_in() {  # mount_in <target path> <mount arguments...>
  mkdir -p "$1"
  mount "${@:2}" "$1"
  mounted+=("$1")
}

# Removes the chroot once nothing is mounted below it (a run that was killed
# may have left mounts), so rm never reaches the host's /dev, /proc or the
# package cache.
remove_chroot() {
  local point
  while read -r point; do
    umount -l "$point" 2>/dev/null || true
  done < <(awk -v root="$target" 'index($2, root "/") == 1 { print $2 }' /proc/mounts | sort -r)
  if awk -v root="$target" 'index($2, root "/") == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    echo "fresh_debian: $target still has mounts; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$target"
}
remove_chroot
mkdir -p "$target" "$debs/partial"

echo "fresh_debian: debootstrap --variant=minbase $codename"
start=$SECONDS
debootstrap --variant=minbase --cache-dir="$debs" "$codename" "$target" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log"; exit 1; }
echo "fresh_debian: base system in $((SECONDS - start)) s"

# The machine's own archive entries, as a fresh install of it would have them.
while read -r uri suite comps; do
  echo "deb $uri $suite $comps"
done <<<"$entries" >"$target/etc/apt/sources.list"
rm -f "$target"/etc/apt/sources.list.d/*
cp /etc/resolv.conf "$target/etc/resolv.conf"
# apt keeps what it downloads, in the cache shared between runs.
echo 'Binary::apt::APT::Keep-Downloaded-Packages "true";' >"$target/etc/apt/apt.conf.d/99keep-debs"

mount_in "$target/proc" -t proc proc
mount_in "$target/sys" -t sysfs sysfs
mount_in "$target/dev" --bind /dev
mount_in "$target/dev/pts" -t devpts devpts
mount_in "$target/dev/shm" -t tmpfs tmpfs
mount_in "$target/var/cache/apt/archives" --bind "$debs"

git clone -q --no-hardlinks "$checkout" "$target/root/checkout"
git -C "$target/root/checkout" checkout -q "$(git rev-parse HEAD)"

in_chroot() {
  chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 JOBS="$jobs" /bin/bash -c "cd /root/checkout && $1"
}
for command in "./run demo" "./run test"; do
  echo "fresh_debian: $command"
  start=$SECONDS
  in_chroot "$command" || { echo "fresh_debian: FAILED: $command on a fresh $codename" >&2; exit 1; }
  echo "fresh_debian: $command passed in $((SECONDS - start)) s"
done
echo "fresh_debian: both passed on a fresh $codename in $SECONDS s"
# The chroot is kept only when a command failed, to look into.
unmount_all
remove_chroot
