#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Rebuilds the sample's binary data from its sources with the project's tools:
#   make_data.sh <build dir> [<output dir>]
# tone_lut.bin from tone_lut.manifest (bindata_tool), the denoise models from
# their descriptions (xdnn_model), and the TFLite denoise networks from theirs
# (tflite_model.py, which needs python3 with numpy and flatbuffers).
set -euo pipefail
usage() {
  cat <<'USAGE'
usage: make_data.sh <build dir> [<output dir>]
  Rebuilds tone_lut.bin, luma_denoise_*.xdnm and luma_denoise_cnn_*.tflite
  from their sources beside this script, with the tools of <build dir> (a
  host build of this project, e.g. build/release). Without <output dir> the
  files are written beside their sources.
USAGE
}
if [[ $# -lt 1 || $# -gt 2 || $1 == -h || $1 == --help ]]; then
  usage
  [[ $# -ge 1 && ( $1 == -h || $1 == --help ) ]] && exit 0
  exit 2
fi
build=$1
[[ -x "$build/tools/bindata_tool/bindata_tool" && -x "$build/tools/xdnn_model/xdnn_model" ]] || {
  echo "make_data.sh: $build holds no bindata_tool and xdnn_model (build it first: ./run test)" >&2
  exit 1
}
here="$(cd "$(dirname "$0")" && pwd)"
out=${2:-$here}
tflite_tool="$here/../../platform/host/xdnn/tools/tflite_model/tflite_model.py"
mkdir -p "$out"
"$build/tools/bindata_tool/bindata_tool" pack "$here/tone_lut.manifest" "$out/tone_lut.bin"
for model in "$here"/luma_denoise_*.model; do
  "$build/tools/xdnn_model/xdnn_model" model "$model" "$out/$(basename "${model%.model}").xdnm"
done
for network in "$here"/luma_denoise_cnn_*.tflite.txt; do
  "$tflite_tool" model "$network" "$out/$(basename "${network%.txt}")"
done
