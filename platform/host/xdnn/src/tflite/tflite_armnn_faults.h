// SPDX-License-Identifier: Apache-2.0
// Networks Arm NN 20.08 loads and runs but computes wrongly, without an
// error: the runtime never returns such a result, so these are found from
// the graph before Arm NN is given the network.
#ifndef XDNN_HOST_TFLITE_ARMNN_FAULTS_H
#define XDNN_HOST_TFLITE_ARMNN_FAULTS_H

#include <string>

#include "tflite/tflite_graph.h"

namespace xdnn_host {

// Empty, or the first operator that meets a known fault and which one:
// RESIZE_BILINEAR with half_pixel_centers (computed as if false),
// RESIZE_NEAREST_NEIGHBOR whose align_corners or half_pixel_centers samples
// other pixels than neither would (computed as if both were false), and a
// quantised PAD whose zero point is not 0 (its border filled with code 0,
// not the zero point).
std::string armnnKnownFault(const TfliteGraph& graph);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_ARMNN_FAULTS_H
