#!/usr/bin/env bash
# Rebuilds the sample's binary data from its sources with the project's tools:
#   make_data.sh <build dir> [<output dir>]
# tone_lut.bin from tone_lut.manifest (bindata_tool) and the denoise models
# from their descriptions (xdnn_model).
set -euo pipefail
build=$1
here="$(cd "$(dirname "$0")" && pwd)"
out=${2:-$here}
mkdir -p "$out"
"$build/tools/bindata_tool/bindata_tool" pack "$here/tone_lut.manifest" "$out/tone_lut.bin"
for model in "$here"/luma_denoise_*.model; do
  "$build/tools/xdnn_model/xdnn_model" model "$model" "$out/$(basename "${model%.model}").xdnm"
done
