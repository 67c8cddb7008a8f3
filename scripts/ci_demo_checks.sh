#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI checks of the sample module: a few small frames under valgrind memcheck
# (no error, no leak, nothing left outstanding in the stand-ins), then the
# demo's outputs: PNGs that decode, JSON dumps and a trace file that parse,
# and the TFLite network's outputs against its numpy reference.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build/release"
./run demo >/dev/null
# Debian's interpreter, which has python3-pil.
PYTHON=/usr/bin/python3; [[ -x $PYTHON ]] || PYTHON=python3
"$PYTHON" scripts/check_demo_outputs.py out/demo
# The same module on the TFLite denoise network (XNNPACK), its network planes
# against the numpy reference of the model tool.
network=examples/data/luma_denoise_cnn_320x240.tflite
./run demo --frames 3 --model "$network" >/dev/null
"$PYTHON" scripts/check_demo_outputs.py out/demo --network "$network.txt" \
  --tool platform/host/xdnn/tools/tflite_model/tflite_model.py

work="$root/build/valgrind"
rm -rf "$work"; mkdir -p "$work/out/dumps"
printf 'vendor.xamo.camera_module.dump=1\nvendor.xamo.algo.trace=1\n' > "$work/props"
echo "== camera_module under valgrind memcheck (3 frames of 320x240)"
LD_LIBRARY_PATH="$build/platform/lib" XAMO_PROPERTY_FILE="$work/props" \
XAMOLOG_FILE="$work/algo.log" XAMO_TRACE_FILE="$work/trace.json" XAMO_TRACE_TAGS=0xC00 \
XAMO_STANDIN_REPORT=1 \
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible --show-leak-kinds=definite,indirect,possible \
    "$build/examples/camera_module/camera_module" --frames 3 --size 320x240 --out "$work/out" \
    > "$work/stdout" 2> "$work/stderr" || { tail -60 "$work/stderr"; exit 1; }
grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|All heap blocks' "$work/stderr" || true
reports=$(grep -E '^lib[a-z_.]+\.so: ' "$work/stderr" || true)
echo "$reports"
[[ -n "$reports" ]] || { echo "FAILED: the stand-ins printed no report"; exit 1; }
if echo "$reports" | grep -E '[1-9][0-9]*' | grep -vE '^lib[a-z_.]+\.so: ([a-z -]+ 0)+$' >/dev/null; then
  echo "FAILED: a stand-in reports something outstanding"; exit 1
fi
grep -q 'ERROR SUMMARY: 0 errors' "$work/stderr" || { echo "FAILED: valgrind errors"; exit 1; }
echo "valgrind: no error, no leak, nothing outstanding"

# The demo takes relative paths from the folder it is run in, and a module
# that fails has the first error line of its log printed.
echo "== the demo from another folder"
here="$work/elsewhere"; mkdir -p "$here"
(cd "$here" && "$root/run" demo --frames 1 --rss-log rss.txt >/dev/null)
[[ -s "$here/rss.txt" ]] || { echo "FAILED: --rss-log rss.txt did not land in the folder the demo ran in"; exit 1; }
if failed=$(cd "$here" && "$root/run" demo --frames 1 --model missing.xdnm 2>&1); then
  echo "FAILED: the demo ran a missing model"; exit 1
fi
grep -q '^demo: first error in .*open missing.xdnm failed! No such file or directory' <<<"$failed" ||
  { echo "$failed"; echo "FAILED: the demo did not print the log's first error"; exit 1; }
echo "demo: relative paths from the caller's folder, the first error line printed"
