#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the consumer in tests/install/consumer against an installed tree,
# once through the CMake package and once through pkg-config, and runs both.
# CXX and CXXFLAGS choose the compiler, which must match the library's
# standard library (g++ by default).
set -euo pipefail
prefix=$1
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/consumer"
libdir="$prefix/lib"
[[ -d "$prefix/lib64" ]] && libdir="$prefix/lib64"
[[ -d "$prefix/lib/x86_64-linux-gnu" ]] && libdir="$prefix/lib/x86_64-linux-gnu"

echo "== consumer through find_package(xamo_algo_utils)"
cmake -S "$root/tests/install/consumer" -B "$work/cmake" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="${CXX:-g++}" \
  -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake/consumer"

# With an NDK-style toolchain, packages are found only below the root paths:
# the prefix given as a prefix path is looked for below the roots and missed;
# given as a root path it is found.
echo "== consumer through find_package in root-path mode"
rooted=(-S "$root/tests/install/consumer" -G Ninja --fresh
  -DCMAKE_TOOLCHAIN_FILE="$root/tests/install/root_path_mode.cmake"
  -DCMAKE_CXX_COMPILER="${CXX:-g++}" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}")
missed=$(cmake "${rooted[@]}" -B "$work/rooted-prefix" -DCMAKE_PREFIX_PATH="$prefix" 2>&1 || true)
if ! grep -q 'Could not find a package configuration file provided by "xamo_algo_utils"' <<<"$missed"; then
  echo "FAIL: in root-path mode a prefix path outside the roots did not miss the package:" >&2
  echo "$missed" >&2
  exit 1
fi
cmake "${rooted[@]}" -B "$work/rooted" -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
cmake --build "$work/rooted" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/rooted/consumer"

echo "== consumer through pkg-config"
mkdir -p "$work/pkgconfig"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086
"${CXX:-g++}" ${CXXFLAGS:-} -std=c++17 "$root/tests/install/consumer/consumer.cpp" -o "$work/pkgconfig/consumer" \
  $(pkg-config --cflags --libs xamo_algo_utils) -Wl,-rpath,"$libdir"
"$work/pkgconfig/consumer"
echo "consumer checks passed"
