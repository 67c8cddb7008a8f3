#!/usr/bin/env bash
# Runs the example program with a property file and a log file in out/demo.
set -euo pipefail
build=$1
out="$(cd "$(dirname "$0")/.." && pwd)/out/demo"
mkdir -p "$out"
: > "$out/algo.log"
printf 'vendor.xamo.algo_base.log_level=5\n' > "$out/demo.prop"
LD_LIBRARY_PATH="$build/platform/lib" XAMOLOG_FILE="$out/algo.log" XAMO_PROPERTY_FILE="$out/demo.prop" \
  "$build/examples/hello_log/hello_log"
echo "--- $out/algo.log"
cat "$out/algo.log"
