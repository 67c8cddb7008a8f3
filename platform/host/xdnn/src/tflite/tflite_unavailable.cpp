// SPDX-License-Identifier: Apache-2.0
// The TFLite path of a runtime built without Arm NN: models are recognised
// and refused.
#include "diagnostics.h"
#include "tflite/tflite_network.h"
#include "platform/xdnn_runtime.h"

namespace xdnn_host {

struct TfliteNetwork {};

bool tfliteAvailable() { return false; }

int parseTflite(const uint8_t*, size_t, int, std::shared_ptr<const TfliteNetwork>&, Graph&) {
  writeDiagnostic("TFLite model refused: this runtime was built without Arm NN");
  return XDNN_ERR_UNSUPPORTED;
}

int createTfliteExecutor(const TfliteNetwork&, int, std::unique_ptr<TfliteExecutor>&) {
  return XDNN_ERR_UNSUPPORTED;  // no network can exist to get here
}

}  // namespace xdnn_host
