// SPDX-License-Identifier: Apache-2.0
// The text description of models and LoRA sections that the xdnn_model tool
// and the tests compile into files (grammar in platform/host/xdnn/README.md,
// "The model tool").
#ifndef XDNN_HOST_MODEL_TEXT_H
#define XDNN_HOST_MODEL_TEXT_H

#include <string>

#include "lora_format.h"
#include "model_format.h"

namespace xdnn_host {

// Parses and checks a model description. False with "line N: reason" (or
// "graph N: reason") in `why` when it does not describe a valid model.
bool parseModelText(const std::string& text, Model& model, std::string& why);

// The description of a model, in the form parseModelText reads.
std::string modelToText(const Model& model);

// Parses a LoRA description (`section`, `set` and `add` lines).
bool parseLoraText(const std::string& text, LoraFile& file, std::string& why);

// Type names (float16, uint8, ..., float32_padded) to codes and back; -1 /
// null when unknown. A number that is a known code is accepted as well.
int typeFromName(const std::string& name);
const char* typeName(int type);

}  // namespace xdnn_host

#endif  // XDNN_HOST_MODEL_TEXT_H
