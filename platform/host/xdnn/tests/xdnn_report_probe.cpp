// SPDX-License-Identifier: Apache-2.0
// Leaves one net with one session and one host tensor alive and exits, so
// the stand-in's exit report has something to count.
#include <cstdio>
#include <vector>

#include "model_format.h"
#include "model_text.h"
#include "platform/xdnn_runtime.h"

int main() {
  xdnn_host::Model model;
  std::string why;
  if (!xdnn_host::parseModelText("input in 1 1 1 1 float32\noutput out 1 1 1 1 float32\n", model, why)) return 1;
  std::vector<uint8_t> bytes = xdnn_host::encodeModel(model);
  xdnn_net_t net = xdnnNetCreate();
  if (xdnnNetLoadModelFromMemory(net, bytes.data(), static_cast<int64_t>(bytes.size()), 0) != XDNN_OK) return 1;
  if (xdnnNetCreateSession(net, "left") == nullptr) return 1;
  if (xdnnTensorCreate(1, 1, 1, 1, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, true) == nullptr) return 1;
  puts("left alive: 1 net, 1 session, 1 tensor");
  return 0;
}
