// SPDX-License-Identifier: Apache-2.0
// The Arm NN side of a runtime built without Arm NN: no network parses and
// no backend exists, so TFLite models run on XNNPACK alone.
#include "tflite/tflite_network.h"
#include "platform/xdnn_runtime.h"

namespace xdnn_host {

struct ArmnnNetwork {};

bool armnnAvailable() { return false; }

int parseArmnn(const std::vector<uint8_t>&, const TfliteGraph&, std::shared_ptr<const ArmnnNetwork>&, Graph&,
               std::string&) {
  return XDNN_ERR_UNSUPPORTED;  // parseTflite does not call it without Arm NN
}

int createArmnnExecutor(const ArmnnNetwork&, int, bool, std::unique_ptr<TfliteExecutor>&, std::string&) {
  return XDNN_ERR_UNSUPPORTED;  // no network can exist to get here
}

}  // namespace xdnn_host
