#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The exported interface's ABI, recorded with abidw and compared with abidiff.
#
#   scripts/abi.sh record <library> <record>   write the library's ABI to <record>
#   scripts/abi.sh check <library> <record>    fail on any difference from <record>
#
# Only the types the public headers (include/hux) define are kept, without
# source locations or build paths: the same build always gives the same bytes,
# and moving a declaration within a header is no change.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { sed -n '3,6p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
(($# == 3)) || usage
action=$1 library=$2 record=$3

record() {
  abidw --headers-dir include/hux --drop-private-types --no-show-locs \
    --no-corpus-path --no-comp-dir-path --out-file "$2" "$1"
}

case "$action" in
  record)
    mkdir -p "$(dirname "$record")"
    record "$library" "$record"
    echo "abi: recorded $library in $record" ;;
  check)
    current="$(dirname "$library")/$(basename "$library").abi"
    record "$library" "$current"
    status=0
    abidiff --no-show-locs "$record" "$current" || status=$?
    if ((status != 0)); then
      echo "abi: the library's ABI differs from $record (abidiff status $status, above)."
      echo "abi: a deliberate change is committed with its record: ./run abi-update"
      exit 1
    fi
    echo "abi: $library matches $record" ;;
  *) usage ;;
esac
