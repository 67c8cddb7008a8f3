// SPDX-License-Identifier: Apache-2.0
// Any text given to the description parsers is refused with a reason, or
// gives a model (LoRA file) whose encoding decodes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lora_format.h"
#include "model_format.h"
#include "model_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  xdnn_host::Model model;
  if (xdnn_host::parseModelText(text, model, why)) {
    std::vector<uint8_t> bytes = xdnn_host::encodeModel(model);
    xdnn_host::Model again;
    if (!xdnn_host::decodeModel(bytes.data(), bytes.size(), again, why)) abort();
    if (xdnn_host::modelToText(again) != xdnn_host::modelToText(model)) abort();
  } else if (why.empty()) {
    abort();
  }
  xdnn_host::LoraFile lora;
  if (xdnn_host::parseLoraText(text, lora, why)) {
    std::vector<uint8_t> bytes = xdnn_host::encodeLora(lora);
    xdnn_host::LoraFile again;
    if (!xdnn_host::decodeLora(bytes.data(), bytes.size(), again, why)) abort();
  }
  return 0;
}
