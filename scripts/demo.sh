#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the sample camera module with dumps, the trace file and the log file in
# one output folder, then turns its dumps into PNGs with the dump viewer.
#   demo.sh <build dir> [module options...]
# The module runs in the folder demo.sh is called from, so relative paths in
# its options (--model, --data, --rss-log) are taken from there. When it
# fails, the first error line of its log is printed with the status.
set -euo pipefail
build=$1; shift
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/out/demo"
if [[ -e "$out" ]]; then
  echo "demo: replacing the earlier output in $out"
  rm -rf "$out"
fi
mkdir -p "$out/dumps" "$out/png"
cat > "$out/demo.prop" <<PROPS
vendor.xamo.camera_module.dump=1
vendor.xamo.algo_base.log_level=4
PROPS
# No LD_LIBRARY_PATH: the library's run path leads to the stand-ins, in the
# build tree as in an install.
unset LD_LIBRARY_PATH
export XAMO_PROPERTY_FILE="$out/demo.prop"
export XAMOLOG_FILE="$out/algo.log"
# The trace file alone switches the host tracing on (trace property, camera
# and HAL categories).
export XAMO_TRACE_FILE="$out/trace.json"
unset XAMO_TRACE_TAGS
status=0
"$build/examples/camera_module/camera_module" --out "$out" "$@" || status=$?
if ((status != 0)); then
  # The module's own message gives the status; the log holds the cause.
  first_error=$(grep -m1 -E '^[0-9-]+ [0-9:.]+ +[0-9]+ +[0-9]+ [EF] ' "$XAMOLOG_FILE" || true)
  [[ -n "$first_error" ]] && echo "demo: first error in $XAMOLOG_FILE: $first_error" >&2
  exit "$status"
fi
# Every image dump (all but the JSON records) becomes a PNG; the viewer
# takes the format and size from the dump's name.
images=0
for dump in "$out"/dumps/*; do
  [[ -f "$dump" && "$dump" != *.json ]] || continue
  "$build/tools/dump_viewer/dump_viewer" "$dump" -o "$out/png/$(basename "$dump").png" >/dev/null
  images=$((images + 1))
done
echo "pngs:  $out/png ($images image dumps, $(ls "$out/png" | wc -l) PNGs)"
