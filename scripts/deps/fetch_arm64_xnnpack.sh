#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Unpacks Debian's arm64 XNNPACK and pthreadpool (headers and libraries) into
# <dest>, for the aarch64 builds of the host inference runtime. Their -dev
# packages are not co-installable with the host's (one header path, no
# multi-arch), so they are downloaded and unpacked; libcpuinfo0:arm64, which
# they need at run time, installs beside the host's (scripts/packages).
#
#   scripts/deps/fetch_arm64_xnnpack.sh <dest>
set -euo pipefail
dest=$(mkdir -p "$1" && cd "$1" && pwd)

# Builds configured side by side share <dest>: one fetches, the others wait.
exec 9>"$dest/.lock"
flock 9
[[ -e "$dest/.fetched" ]] && exit 0

packages=(libxnnpack0 libxnnpack-dev libpthreadpool0 libpthreadpool-dev)
find "$dest" -mindepth 1 -maxdepth 1 ! -name .lock -exec rm -rf {} +
mkdir -p "$dest/debs"
cd "$dest/debs"
apt-get -o APT::Sandbox::User=root download -qq "${packages[@]/%/:arm64}"
for deb in ./*.deb; do
  dpkg-deb -x "$deb" "$dest"
done
touch "$dest/.fetched"
