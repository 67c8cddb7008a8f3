// SPDX-License-Identifier: Apache-2.0
// LoRA section files: one or more sections, each a set of changes to the
// parameters of a graph's operations; xdnnSessionApplySection applies one
// section to a session. The byte layout is described in
// platform/host/xdnn/README.md ("LoRA section file").
#ifndef XDNN_HOST_LORA_FORMAT_H
#define XDNN_HOST_LORA_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model_format.h"

namespace xdnn_host {

enum LoraMode : uint32_t {
  kLoraSet = 0,  // the operation's parameters become the values
  kLoraAdd = 1,  // the values are added to the model's own parameters
};

constexpr uint32_t kMaxLoraSections = 16;
constexpr uint32_t kMaxLoraEntries = 256;

struct LoraEntry {
  uint32_t op = 0;
  uint32_t mode = kLoraSet;
  std::vector<float> values;
};

struct LoraSection {
  std::vector<LoraEntry> entries;
};

struct LoraFile {
  std::vector<LoraSection> sections;
};

// Parses a whole file (every section). False with the reason in `why`.
bool decodeLora(const uint8_t* data, size_t size, LoraFile& file, std::string& why);
std::vector<uint8_t> encodeLora(const LoraFile& file);

// Checks that every entry names an operation of `graph` and carries as many
// values as it has parameters. Empty text when it fits.
std::string checkLora(const LoraSection& section, const Graph& graph);

// The parameters after applying a checked section to the model's own
// parameters `base`: a section always starts from the model, so applying
// the same section again gives the same result.
void applyLora(const LoraSection& section, const std::vector<OpDesc>& base, std::vector<OpDesc>& current);

}  // namespace xdnn_host

#endif  // XDNN_HOST_LORA_FORMAT_H
