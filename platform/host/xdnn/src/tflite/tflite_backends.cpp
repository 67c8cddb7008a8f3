// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_backends.h"

namespace xdnn_host {

int tfliteBackendsFor(int inferenceType, const char* names[2]) {
  switch (inferenceType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 10:
    case 12:
      names[0] = "CpuAcc";
      names[1] = "CpuRef";
      return 2;
    case 5:
      names[0] = "GpuAcc";
      return 1;
    default:
      return 0;
  }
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
