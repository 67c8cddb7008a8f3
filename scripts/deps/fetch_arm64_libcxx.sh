#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Unpacks Debian's arm64 libc++ 14 (headers and libraries) into <dest>, the
# target's libc++ for the clang aarch64 build. The arm64 packages cannot be
# installed beside the host's (they share paths under /usr/lib/llvm-14), so
# they are downloaded and unpacked.
#
#   scripts/deps/fetch_arm64_libcxx.sh <dest>
set -euo pipefail
dest=$(mkdir -p "$1" && cd "$1" && pwd)

# Builds configured side by side share <dest>: one fetches, the others wait.
exec 9>"$dest/.lock"
flock 9
[[ -e "$dest/.fetched" ]] && exit 0

packages=(libc++-14-dev libc++1-14 libc++abi-14-dev libc++abi1-14 libunwind-14 libunwind-14-dev)
rm -rf "$dest"; mkdir -p "$dest/debs"
cd "$dest/debs"
apt-get -o APT::Sandbox::User=root download -qq "${packages[@]/%/:arm64}"
for deb in ./*.deb; do
  dpkg-deb -x "$deb" "$dest"
done
touch "$dest/.fetched"
