// SPDX-License-Identifier: Apache-2.0
#include "lora_format.h"

#include <cmath>

#include "byte_io.h"
#include "file_header.h"

namespace xdnn_host {
namespace {

// Reads, writes, checks and applies LoRA sections. Decoding covers only the bytes and their
// layout; whether a section suits a graph is decided by checkLora, which must pass before
// applyLora, because the latter indexes operations and values without tests of its own.
constexpr char kLoraMagic[4] = {'X', 'D', 'N', 'L'};
constexpr uint32_t kLoraVersion = 1;
// The limit is also spelled out in the last message, so a change to kMaxLoraSections has to be
// made there too.
constexpr FileHeaderRule kLoraHeader = {kLoraMagic, kLoraVersion, kMaxLoraSections,
                                        "not a LoRA section file (magic)", "unsupported version ",
                                        "1 to 16 sections expected"};

}  // namespace

// On failure the sections read so far are dropped, so the caller never gets half a file.
bool decodeLora(const uint8_t* data, size_t size, LoraFile& file, std::string& why) {
  file.sections.clear();
  ByteReader in(data, size);
  uint32_t sectionCount = 0;
  if (!readFileHeader(data, size, kLoraHeader, in, sectionCount, why)) return false;
  for (uint32_t s = 0; s < sectionCount; ++s) {
    LoraSection section;
    uint32_t count = in.u32();
    if (!in.ok() || count > kMaxLoraEntries) {
      why = "section " + std::to_string(s) + ": truncated or more than 256 entries";
      file.sections.clear();
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      LoraEntry entry;
      entry.op = in.u32();
      entry.mode = in.u32();
      uint32_t valueCount = in.u32();
      std::string where = "section " + std::to_string(s) + " entry " + std::to_string(i) + ": ";
      // Each value takes 4 bytes, so with 10 bytes left at most 2 values are accepted. Testing
      // this before the resize keeps a false count from causing a huge allocation, and dividing
      // avoids the overflow that multiplying the count could bring.
      if (!in.ok() || valueCount > in.remaining() / 4) {
        why = where + "truncated";
        file.sections.clear();
        return false;
      }
      entry.values.resize(valueCount);
      for (float& v : entry.values) v = in.f32();
      if (entry.mode != kLoraSet && entry.mode != kLoraAdd) {
        why = where + "unknown mode " + std::to_string(entry.mode);
        file.sections.clear();
        return false;
      }
      section.entries.push_back(std::move(entry));
    }
    file.sections.push_back(std::move(section));
  }
  // Bytes left over count as an error, so the file must end exactly with its last section.
  if (!in.ok() || in.remaining() != 0) {
    why = in.ok() ? "trailing bytes after the last section" : "truncated";
    file.sections.clear();
    return false;
  }
  return true;
}

std::vector<uint8_t> encodeLora(const LoraFile& file) {
  ByteWriter out;
  writeFileHeader(out, kLoraHeader, file.sections.size());
  for (const LoraSection& section : file.sections) {
    out.u32(static_cast<uint32_t>(section.entries.size()));
    for (const LoraEntry& entry : section.entries) {
      out.u32(entry.op);
      out.u32(entry.mode);
      out.u32(static_cast<uint32_t>(entry.values.size()));
      for (float v : entry.values) out.f32(v);
    }
  }
  return out.take();
}

std::string checkLora(const LoraSection& section, const Graph& graph) {
  for (size_t i = 0; i < section.entries.size(); ++i) {
    const LoraEntry& entry = section.entries[i];
    std::string where = "entry " + std::to_string(i) + ": ";
    if (entry.op >= graph.ops.size()) return where + "no operation " + std::to_string(entry.op);
    size_t expected = graph.ops[entry.op].params.size();
    if (entry.values.size() != expected) {
      return where + "operation " + std::to_string(entry.op) + " takes " + std::to_string(expected) +
             " parameters";
    }
    // NaN and infinity are refused here because decodeLora lets them through.
    for (float v : entry.values) {
      if (!std::isfinite(v)) return where + "value is not finite";
    }
  }
  return std::string();
}

void applyLora(const LoraSection& section, const std::vector<OpDesc>& base, std::vector<OpDesc>& current) {
  // Every operation first returns to the model's parameters, including those the section does not
  // name, so nothing from an earlier section remains.
  for (size_t k = 0; k < base.size() && k < current.size(); ++k) current[k].params = base[k].params;
  for (const LoraEntry& entry : section.entries) {
    std::vector<float>& params = current[entry.op].params;
    for (size_t i = 0; i < params.size(); ++i) {
      // With a base of 2.0 and a value of 0.5, set gives 0.5 and add gives 2.5. Adding starts from
      // base, not from current, so when two entries name the same operation the later one wins and
      // they do not add up.
      params[i] = entry.mode == kLoraSet ? entry.values[i] : base[entry.op].params[i] + entry.values[i];
    }
  }
}

}  // namespace xdnn_host
