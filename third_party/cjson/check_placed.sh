#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The platform-tree build's first step for cJSON: the genrule
# libxamo_cjson_placed runs it on whatever the integrator placed in
# third_party/cjson/cjson/, and fails with the step to take when cJSON
# 1.7.15's cJSON.c and cJSON.h are not there, or not patched to keep their
# parse error per thread. On success it writes <out>, a
# header that the library's compiles wait for, so the library builds nothing
# before the check has passed.
#
#   check_placed.sh <out> [placed files...]
out=$1
shift
step="copy cJSON 1.7.15's cJSON.c and cJSON.h into third_party/cjson/cjson/ (docs/device_build.md)"
source="" header=""
for file in "$@"; do
  case "$file" in
    */cjson/cJSON.c | cjson/cJSON.c) source=$file ;;
    */cjson/cJSON.h | cjson/cJSON.h) header=$file ;;
  esac
done
if [ -z "$source" ] || [ -z "$header" ]; then
  echo "libxamo_algo_utils: cJSON is not placed: $step" >&2
  exit 1
fi
version=$(awk '$1 == "#define" && $2 ~ /^CJSON_VERSION_(MAJOR|MINOR|PATCH)$/ { v = v (v == "" ? "" : ".") $3 } END { print v }' "$header")
if [ "$version" != "1.7.15" ]; then
  echo "libxamo_algo_utils: the cJSON placed is ${version:-of no known version}, not 1.7.15: $step" >&2
  exit 1
fi
if ! grep -q '^#define CJSON_PER_THREAD_ERROR 1$' "$header"; then
  echo "libxamo_algo_utils: the cJSON placed keeps its parse error in one global: run scripts/deps/patch_cjson.sh third_party/cjson/cjson (docs/device_build.md)" >&2
  exit 1
fi
echo "/* cJSON $version is placed (third_party/cjson/check_placed.sh). */" >"$out"
