#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The platform build's cJSON check (third_party/cjson/check_placed.sh), as
# the genrule runs it: the placed files as arguments, the header to write
# first. Nothing placed, half placed, another version, the right one
# unpatched, and the right one patched.
#
#   check_placed_test.sh <source tree> <work folder>
set -uo pipefail
check="$1/third_party/cjson/check_placed.sh"
work="$2"
rm -rf "$work" && mkdir -p "$work/tree/cjson"
step="copy cJSON 1.7.15's cJSON.c and cJSON.h into third_party/cjson/cjson/ (docs/device_build.md)"
failures=0

header() {  # header <major> <minor> <patch>
  printf '#define CJSON_VERSION_MAJOR %s\n#define CJSON_VERSION_MINOR %s\n#define CJSON_VERSION_PATCH %s\n' "$@" \
    >"$work/tree/cjson/cJSON.h"
}
# expect <case> <status> <stderr> <files...>
expect() {
  local name=$1 status=$2 message=$3 got
  shift 3
  rm -f "$work/out.h"
  got=$("$check" "$work/out.h" "$@" 2>&1)
  local code=$?
  if [[ $code != "$status" || $got != "$message" ]]; then
    echo "FAIL $name: status $code, output \"$got\"; expected $status, \"$message\""
    failures=$((failures + 1))
  elif [[ $status == 0 && ! -s $work/out.h ]] || [[ $status != 0 && -e $work/out.h ]]; then
    echo "FAIL $name: the header was $([[ $status == 0 ]] && echo "not ")written"
    failures=$((failures + 1))
  fi
}

touch "$work/tree/cjson/cJSON.c"
expect nothing 1 "libxamo_algo_utils: cJSON is not placed: $step"
header 1 7 15
expect header_only 1 "libxamo_algo_utils: cJSON is not placed: $step" "$work/tree/cjson/cJSON.h"
header 1 7 14
expect other_version 1 "libxamo_algo_utils: the cJSON placed is 1.7.14, not 1.7.15: $step" \
  "$work/tree/cjson/cJSON.c" "$work/tree/cjson/cJSON.h"
echo "/* no version */" >"$work/tree/cjson/cJSON.h"
expect no_version 1 "libxamo_algo_utils: the cJSON placed is of no known version, not 1.7.15: $step" \
  "$work/tree/cjson/cJSON.c" "$work/tree/cjson/cJSON.h"
header 1 7 15
expect unpatched 1 "libxamo_algo_utils: the cJSON placed keeps its parse error in one global: run scripts/deps/patch_cjson.sh third_party/cjson/cjson (docs/device_build.md)" \
  "$work/tree/cjson/cJSON.c" "$work/tree/cjson/cJSON.h"
echo "#define CJSON_PER_THREAD_ERROR 1" >>"$work/tree/cjson/cJSON.h"
expect placed 0 "" "$work/tree/cjson/cJSON.h" "$work/tree/cjson/cJSON.c" "$work/tree/cjson/LICENSE"

((failures == 0)) && echo "check_placed: every case passed"
exit $((failures != 0))
