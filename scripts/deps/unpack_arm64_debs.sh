#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Downloads the arm64 builds of the given Debian packages and unpacks them
# into <dest>, for the aarch64 builds whose target packages cannot be
# installed beside the host's. Builds configured side by side share <dest>:
# one fetches, the others wait; once fetched, <dest> is left as it is.
#
#   scripts/deps/unpack_arm64_debs.sh <dest> <package...>
set -euo pipefail
dest=$(mkdir -p "$1" && cd "$1" && pwd)
shift

exec 9>"$dest/.lock"
flock 9
[[ -e "$dest/.fetched" ]] && exit 0

# What an interrupted fetch left, but the lock the waiters hold.
find "$dest" -mindepth 1 -maxdepth 1 ! -name .lock -exec rm -rf {} +
mkdir -p "$dest/debs"
cd "$dest/debs"
apt-get -o APT::Sandbox::User=root download -qq "${@/%/:arm64}"
for deb in ./*.deb; do
  dpkg-deb -x "$deb" "$dest"
done
touch "$dest/.fetched"
