// SPDX-License-Identifier: Apache-2.0
// Which Arm NN backend runs a TFLite model for each inference type.
#ifndef XDNN_HOST_TFLITE_BACKENDS_H
#define XDNN_HOST_TFLITE_BACKENDS_H

#include <string>

namespace xdnn_host {

// The backends an inference type may run on, best first, by its kind
// (platform/xdnn_inference_kinds.h): the CPU threads kind runs on CpuAcc
// (NEON) where it loads, else on the reference CpuRef; the GPU kind on
// GpuAcc alone; the extended (accelerator) kind on none.
// Returns the number of names written to `names` (at most 2).
int tfliteBackendsFor(int inferenceType, const char* names[2]);

// "CpuAcc or CpuRef", or "none" for a type without a backend.
std::string tfliteBackendList(int inferenceType);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_BACKENDS_H
