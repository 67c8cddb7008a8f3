// SPDX-License-Identifier: Apache-2.0
// The XNNPACK side of a runtime built without XNNPACK: it runs no network.
#include "tflite/tflite_xnnpack.h"
#include "platform/xdnn_runtime.h"

namespace xdnn_host {

bool xnnpackAvailable() { return false; }

std::string xnnpackRefusal(const TfliteGraph&) { return "this runtime was built without XNNPACK"; }

int createXnnpackExecutor(std::shared_ptr<const void>, const TfliteGraph&, int, std::unique_ptr<TfliteExecutor>&,
                          std::string& why) {
  why = "this runtime was built without XNNPACK";
  return XDNN_ERR_UNSUPPORTED;
}

}  // namespace xdnn_host
