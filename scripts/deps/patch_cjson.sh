#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes cJSON 1.7.15's one piece of state that parsing writes, the position
# of the last parse error (global_error, reset by every parse), a per-thread
# value in the sources at <folder>, so that threads parsing different
# documents at once share nothing. cJSON.h then defines
# CJSON_PER_THREAD_ERROR, which the library requires when it compiles cJSON
# in. Sources already patched are left as they are; prints nothing.
#
#   scripts/deps/patch_cjson.sh <folder holding cJSON.c and cJSON.h>
set -euo pipefail
dir=${1:?usage: patch_cjson.sh <cjson folder>}
source="$dir/cJSON.c"
header="$dir/cJSON.h"
fail() { echo "patch_cjson: $*" >&2; exit 1; }

if ! grep -qxF 'static __thread error global_error = { NULL, 0 };' "$source"; then
  [[ $(grep -cxF 'static error global_error = { NULL, 0 };' "$source") == 1 ]] ||
    fail "$source does not declare global_error as cJSON 1.7.15 does"
  sed -i 's/^static error global_error = { NULL, 0 };$/static __thread error global_error = { NULL, 0 };/' "$source"
fi
if ! grep -q '^#define CJSON_PER_THREAD_ERROR 1$' "$header"; then
  [[ $(grep -cx '#define CJSON_VERSION_PATCH 15' "$header") == 1 ]] ||
    fail "$header is not cJSON 1.7.15's"
  sed -i 's|^#define CJSON_VERSION_PATCH 15$|&\n/* The last parse error is kept per thread (cJSON_GetErrorPtr). */\n#define CJSON_PER_THREAD_ERROR 1|' "$header"
fi
