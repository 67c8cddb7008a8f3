// SPDX-License-Identifier: Apache-2.0
// Builders of the inference helper's records for tests and probes: node
// configurations, init parameters, float buffers, a pool handle.
#ifndef XAMO_TESTS_XDNN_XDNN_BUILDERS_H
#define XAMO_TESTS_XDNN_XDNN_BUILDERS_H

#include <string>
#include <utility>
#include <vector>

#include "hux/xdnn_helper.h"

namespace xamo_test {

// Any non-null pointer is a pool handle to the stand-in.
inline void* testPoolHandle() {
  static int pool;
  return &pool;
}

inline hux::XDNNNodeCfg nodeCfg(const std::string& name, bool alloc = false, int memType = 0) {
  hux::XDNNNodeCfg cfg;
  cfg.nodeName = name;
  cfg.alloc = alloc;
  cfg.memType = memType;
  return cfg;
}

// Parameters of a model with the given inputs and outputs; one input "in"
// and one output "out" unless told otherwise.
inline hux::XDNNInitParam initParam(const std::string& modelPath, int inferType,
                                    std::vector<hux::XDNNNodeCfg> inputs = {nodeCfg("in")},
                                    std::vector<hux::XDNNNodeCfg> outputs = {nodeCfg("out")}) {
  hux::XDNNInitParam param;
  param.modelPath = modelPath;
  param.inferType = inferType;
  param.iNodeCfgs = std::move(inputs);
  param.oNodeCfgs = std::move(outputs);
  return param;
}

// A plain buffer of 1 x h x w x c float32 elements (type 8) at `data`; the
// scale model's tensors are 1 x 4 x 4 x 3.
inline hux::XDNNBuff floatBuff(void* data, int h = 4, int w = 4, int c = 3) {
  hux::XDNNBuff buff;
  buff.shape_nhwc[0] = 1;
  buff.shape_nhwc[1] = h;
  buff.shape_nhwc[2] = w;
  buff.shape_nhwc[3] = c;
  buff.type = 8;
  buff.size = h * w * c * static_cast<int>(sizeof(float));
  buff.data = data;
  return buff;
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_XDNN_XDNN_BUILDERS_H
