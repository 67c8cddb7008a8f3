// SPDX-License-Identifier: Apache-2.0
// xdnn_tool_probe MODEL LORA: loads MODEL (one float32 input of 1x1x2x2 and
// one output of the same shape) from its path, runs it on 1 2 3 4, applies
// section 0 of LORA, runs again, and prints both outputs on one line each.
#include <cstdio>
#include <vector>

#include "platform/xdnn_runtime.h"

namespace {

bool runAndPrint(xdnn_session_t session, xdnn_tensor_t in, xdnn_tensor_t out, const float* result) {
  if (xdnnTensorUpload(xdnnSessionGetInputTensorByIndex(session, 0), in) != XDNN_OK) return false;
  if (xdnnSessionRun(session) != XDNN_OK) return false;
  if (xdnnTensorDownload(xdnnSessionGetOutputTensorByIndex(session, 0), out) != XDNN_OK) return false;
  printf("%g %g %g %g\n", result[0], result[1], result[2], result[3]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  xdnn_net_t net = xdnnNetCreate();
  if (xdnnNetLoadModelFromPath(net, argv[1]) != XDNN_OK) return 1;
  xdnn_session_t session = xdnnNetCreateSession(net, "probe");
  float input[4] = {1, 2, 3, 4}, result[4] = {0, 0, 0, 0};
  xdnn_tensor_t in = xdnnTensorCreate(1, 1, 2, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  xdnn_tensor_t out = xdnnTensorCreate(1, 1, 2, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  if (session == nullptr || xdnnTensorSetHostBuffer(in, input, 16) != XDNN_OK ||
      xdnnTensorSetHostBuffer(out, result, 16) != XDNN_OK || !runAndPrint(session, in, out, result)) {
    return 1;
  }
  FILE* file = fopen(argv[2], "rb");
  if (file == nullptr) return 1;
  std::vector<unsigned char> lora(4096);
  size_t size = fread(lora.data(), 1, lora.size(), file);
  fclose(file);
  if (xdnnSessionApplySection(session, lora.data(), static_cast<uint32_t>(size), 0, 0) != XDNN_OK) return 1;
  if (!runAndPrint(session, in, out, result)) return 1;
  xdnnTensorDestroy(in);
  xdnnTensorDestroy(out);
  xdnnNetDestroy(net);
  return 0;
}
