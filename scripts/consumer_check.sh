#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks an installed tree: the licence texts are there, no stand-in of a
# platform library sits in the library folder, and the consumer in
# tests/install/consumer builds once through the CMake package and once
# through pkg-config and runs without LD_LIBRARY_PATH. A run with only
# XAMO_TRACE_FILE set must leave the consumer's section in that file. Then
# the programs of docs/using.md, extracted from the page, are built and run
# by the page's own commands, once with CMake and once with pkg-config.
# CXX and CXXFLAGS choose the compiler, which must match the library's
# standard library (g++ by default).
set -euo pipefail
prefix=$1
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/consumer"
libdir="$prefix/lib"
[[ -d "$prefix/lib64" ]] && libdir="$prefix/lib64"
[[ -d "$prefix/lib/x86_64-linux-gnu" ]] && libdir="$prefix/lib/x86_64-linux-gnu"
fail() { echo "FAILED: $*"; exit 1; }

for doc in LICENSE NOTICE CHANGELOG.md; do
  [[ -s "$prefix/share/doc/xamo_algo_utils/$doc" ]] || fail "share/doc/xamo_algo_utils/$doc is not installed"
done
strays=$(find "$libdir" -maxdepth 1 -name '*.so*' ! -name 'libxamo_algo_utils.so*' -printf '%f\n')
[[ -z "$strays" ]] || fail "stand-ins in the library folder $libdir: $strays"
[[ -e "$libdir/xamo_algo_utils/host-platform/libcutils.so" ]] || fail "the host tracer is not installed"

# The consumer's own run path leads to the library (CMake's, or the one the
# .pc file gives); nothing else is given.
run_consumer() {
  env -u LD_LIBRARY_PATH -u XAMO_TRACE_FILE -u XAMO_TRACE_TAGS -u XAMO_PROPERTY_FILE "$@"
}

# Only the trace file is set: the consumer's section must reach it.
check_trace() {
  local consumer=$1 trace="$work/trace.json"
  rm -f "$trace"
  run_consumer XAMO_TRACE_FILE="$trace" "$consumer" >/dev/null 2>"$work/trace.stderr" ||
    { cat "$work/trace.stderr"; fail "$consumer with a trace file"; }
  python3 - "$trace" <<'PY' || fail "no consumer_section in the trace file"
import json, sys
events = json.load(open(sys.argv[1]))
sys.exit(0 if any(e.get("ph") == "B" and e.get("name") == "consumer_section" for e in events) else 1)
PY
  echo "traced: consumer_section in $trace"
}

echo "== consumer through find_package(xamo_algo_utils)"
cmake -S "$root/tests/install/consumer" -B "$work/cmake" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="${CXX:-g++}" \
  -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" >/dev/null
cmake --build "$work/cmake" >/dev/null
run_consumer "$work/cmake/consumer"
check_trace "$work/cmake/consumer"

# With an NDK-style toolchain, packages are found only below the root paths:
# the prefix given as a prefix path is looked for below the roots and missed;
# given as a root path it is found.
echo "== consumer through find_package in root-path mode"
rooted=(-S "$root/tests/install/consumer" -G Ninja --fresh
  -DCMAKE_TOOLCHAIN_FILE="$root/tests/install/root_path_mode.cmake"
  -DCMAKE_CXX_COMPILER="${CXX:-g++}" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}")
missed=$(cmake "${rooted[@]}" -B "$work/rooted-prefix" -DCMAKE_PREFIX_PATH="$prefix" 2>&1 || true)
grep -q 'Could not find a package configuration file provided by "xamo_algo_utils"' <<<"$missed" ||
  { echo "$missed"; fail "in root-path mode a prefix path outside the roots did not miss the package"; }
cmake "${rooted[@]}" -B "$work/rooted" -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
cmake --build "$work/rooted" >/dev/null
run_consumer "$work/rooted/consumer"

echo "== consumer through pkg-config"
mkdir -p "$work/pkgconfig"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086
"${CXX:-g++}" ${CXXFLAGS:-} -std=c++17 "$root/tests/install/consumer/consumer.cpp" -o "$work/pkgconfig/consumer" \
  $(pkg-config --cflags --libs xamo_algo_utils)
run_consumer "$work/pkgconfig/consumer"
check_trace "$work/pkgconfig/consumer"

echo "== the programs of docs/using.md"
using="$work/using"
python3 "$root/scripts/doc_files.py" "$root/docs/using.md" "$using" >/dev/null
# The page's commands as a reader runs them, in one shell: PREFIX set,
# nothing else.
(cd "$using" && cat build_with_cmake.sh build_with_pkg_config.sh |
  run_consumer PREFIX="$prefix" CMAKE_GENERATOR=Ninja CXX="${CXX:-g++}" CXXFLAGS="${CXXFLAGS:-}" \
    bash -euo pipefail) >"$work/using.log" 2>&1 || { cat "$work/using.log"; fail "docs/using.md: its commands failed"; }
for dump in dumps/my_module_frame_320x240.nv12 dumps/my_module_luma_320x240.bmp \
            dumps_pc/my_module_frame_320x240.nv12; do
  [[ -s "$using/$dump" ]] || fail "docs/using.md: no dump $dump"
done
# Level 5 from the property file: the verbose lines are written.
grep -q ' V ALGO_BASE: ' "$using/my_module.log" || fail "docs/using.md: no verbose line in my_module.log"
echo "docs/using.md: its programs built with CMake and pkg-config and ran"
echo "consumer checks passed"
