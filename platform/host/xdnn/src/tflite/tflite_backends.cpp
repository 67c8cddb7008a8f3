// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_backends.h"

#include "platform/xdnn_inference_kinds.h"

namespace xdnn_host {

// Maps the kind of an inference type to backend names in order of preference, which
// tfliteBackendList joins for messages: a threads type gives "CpuAcc or CpuRef". Slots of `names`
// at or past the returned count stay unwritten, so they must not be read.
int tfliteBackendsFor(int inferenceType, const char* names[2]) {
  switch (xdnnInferenceKind(inferenceType)) {
    case XDNN_KIND_THREADS:
      names[0] = "CpuAcc";
      names[1] = "CpuRef";
      return 2;
    case XDNN_KIND_GPU:
      names[0] = "GpuAcc";
      return 1;
    case XDNN_KIND_EXTENDED:
    case XDNN_KIND_UNKNOWN:
      break;
  }
  return 0;
}

std::string tfliteBackendList(int inferenceType) {
  const char* names[2];
  int count = tfliteBackendsFor(inferenceType, names);
  if (count == 0) return "none";
  std::string list = names[0];
  for (int i = 1; i < count; ++i) list += std::string(" or ") + names[i];
  return list;
}

}  // namespace xdnn_host
