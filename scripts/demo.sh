#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the sample camera module with dumps, the trace file and the log file in
# one output folder, then turns its dumps into PNGs with the dump viewer.
#   demo.sh <build dir> [module options...]
set -euo pipefail
build=$1; shift
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/out/demo"
rm -rf "$out"
mkdir -p "$out/dumps" "$out/png"
cat > "$out/demo.prop" <<PROPS
vendor.xamo.camera_module.dump=1
vendor.xamo.algo.trace=1
vendor.xamo.algo_base.log_level=4
PROPS
export LD_LIBRARY_PATH="$build/platform/lib"
export XAMO_PROPERTY_FILE="$out/demo.prop"
export XAMOLOG_FILE="$out/algo.log"
export XAMO_TRACE_FILE="$out/trace.json"
export XAMO_TRACE_TAGS=0xC00
"$build/examples/camera_module/camera_module" --out "$out" "$@"
for dump in "$out"/dumps/*.nv12 "$out"/dumps/*.bmp; do
  [[ -e "$dump" ]] || continue
  "$build/tools/dump_viewer/dump_viewer" "$dump" -o "$out/png/$(basename "$dump").png" >/dev/null
done
echo "pngs:  $out/png ($(ls "$out/png" | wc -l) files)"
