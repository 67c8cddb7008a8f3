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

echo "== consumer through pkg-config"
mkdir -p "$work/pkgconfig"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086
"${CXX:-g++}" ${CXXFLAGS:-} -std=c++17 "$root/tests/install/consumer/consumer.cpp" -o "$work/pkgconfig/consumer" \
  $(pkg-config --cflags --libs xamo_algo_utils) -Wl,-rpath,"$libdir"
"$work/pkgconfig/consumer"
echo "consumer checks passed"
