#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Unpacks Debian's arm64 libc++ 14 (headers and libraries) into <dest>, the
# target's libc++ for the clang aarch64 build. The arm64 packages cannot be
# installed beside the host's (they share paths under /usr/lib/llvm-14), so
# they are downloaded and unpacked.
#
#   scripts/deps/fetch_arm64_libcxx.sh <dest>
set -euo pipefail
exec "$(dirname "$0")/unpack_arm64_debs.sh" "$1" \
  libc++-14-dev libc++1-14 libc++abi-14-dev libc++abi1-14 libunwind-14 libunwind-14-dev
