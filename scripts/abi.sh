#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The exported interface's ABI, recorded with abidw and compared with abidiff.
#
#   scripts/abi.sh record <library> <record>   write the library's ABI to <record>
#   scripts/abi.sh check <library> <record>    fail on any difference from <record>
#   scripts/abi.sh exact <library> <record>    the same, and fail unless the
#                                              record is the one <library> gives
#   scripts/abi.sh symbols <library> <record>  fail when the exported symbols
#                         (name, kind, binding) differ from <record>'s: for a
#                         library built by another compiler, whose debug
#                         information describes the same types differently
#
# Only the types the public headers (include/hux) define are kept, without
# source locations or build paths (the library's debug paths are relative to
# the source tree), and type ids are hashes of the types rather than
# sequence numbers, so one change moves only its own lines: the same sources
# built by the same compiler give the same bytes in any checkout. "exact" is
# for the build the record is made from: a record that passes abidiff but
# is stale (a source file since removed, a type since renamed) fails.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { sed -n '3,/^set -euo/{/^#/p}' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
(($# == 3)) || usage
action=$1 library=$2 record=$3

record() {
  abidw --headers-dir include/hux --drop-private-types --no-show-locs \
    --no-corpus-path --no-comp-dir-path --type-id-style hash --out-file "$2" "$1"
}

case "$action" in
  record)
    mkdir -p "$(dirname "$record")"
    record "$library" "$record"
    echo "abi: recorded $library in $record" ;;
  check|exact)
    current="$(dirname "$library")/$(basename "$library").abi"
    record "$library" "$current"
    status=0
    abidiff --no-show-locs "$record" "$current" || status=$?
    if ((status != 0)); then
      echo "abi: the library's ABI differs from $record (abidiff status $status, above)."
      echo "abi: a deliberate change is committed with its record: ./run abi-update"
      exit 1
    fi
    if [[ $action == exact ]] && ! cmp -s "$record" "$current"; then
      echo "abi: the ABI is unchanged, but $record is not the record this build gives:"
      diff -u "$record" "$current" | head -40 || true
      echo "abi: rewrite it with ./run abi-update and commit it"
      exit 1
    fi
    echo "abi: $library matches $record" ;;
  symbols)
    # "name kind binding" of every defined dynamic symbol, as abidw names them.
    recorded=$(sed -n "s/.*<elf-symbol name='\([^']*\)'.* type='\([a-z]*\)-type' binding='\([a-z]*\)-binding'.*is-defined='yes'.*/\1 \2 \3/p" "$record" | sort)
    current=$(readelf --dyn-syms -W "$library" | awk '$7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT") && $8 != "" {
        kind = $4 == "FUNC" ? "func" : "object"; sub(/@.*/, "", $8); print $8, kind, tolower($5) }' | sort)
    if [[ $recorded != "$current" ]]; then
      diff <(echo "$recorded") <(echo "$current") | sed 's/^</abi: only in the record:/; s/^>/abi: only in the library:/' | grep '^abi:'
      echo "abi: the exported symbols of $library differ from $record"
      exit 1
    fi
    echo "abi: the $(wc -l <<<"$current") exported symbols of $library are $record's" ;;
  *) usage ;;
esac
