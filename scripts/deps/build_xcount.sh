#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the instruction-counting plugin of qemu-user (xcount.c of
# <plugin-sources>, the arm64-insn folder) into <out> and prints its path.
# Debian's qemu-user takes -plugin but ships neither plugins nor their
# header: qemu-plugin.h comes from QEMU's source package, fetched with
# apt-get source into the build tree (scripts/deps/fetch_sources.sh). Only
# the plugin is compiled, not QEMU.
#
#   scripts/deps/build_xcount.sh <plugin-sources> <out>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sources=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
deps=$here/../../build/deps/qemu
# The plugin API is the installed emulator's: the source of the same release.
version=$(dpkg-query -W -f='${source:Upstream-Version}' qemu-user)
version=${version#*:}
version=${version%%+*}
"$here/fetch_sources.sh" "$deps" qemu "$version" qemu
header=$deps/qemu/include/qemu/qemu-plugin.h
[[ -f $header ]] || { echo "build_xcount: no qemu-plugin.h in $deps/qemu" >&2; exit 1; }
plugin=$out/libxcount.so
if [[ ! -f $plugin || $plugin -ot $sources/xcount.c || $plugin -ot $header ]]; then
  gcc -O2 -fPIC -shared -Wall -Wno-unused-parameter -I"$(dirname "$header")" "$sources/xcount.c" \
    -o "$plugin" -lpthread
fi
echo "$plugin"
