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
exec "$(dirname "$0")/unpack_arm64_debs.sh" "$1" libxnnpack0 libxnnpack-dev libpthreadpool0 libpthreadpool-dev
