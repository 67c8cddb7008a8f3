// SPDX-License-Identifier: Apache-2.0
// The header both of the runtime's own file formats (models, LoRA sections)
// start with: 4 bytes of magic, a u32 version, a u32 count of what follows.
#ifndef XDNN_HOST_FILE_HEADER_H
#define XDNN_HOST_FILE_HEADER_H

#include <cstring>
#include <string>

#include "byte_io.h"

namespace xdnn_host {

struct FileHeaderRule {
  const char* magic;       // 4 bytes
  uint32_t version;        // the only one read
  uint32_t maxCount;       // the count is 1 to maxCount
  const char* otherMagic;  // the reasons given when the header breaks the rule
  const char* badVersion;  // followed by the version read
  const char* countRange;
};

// Reads the header from `in`, which starts at `data`. False with the reason
// in `why` unless it follows `rule`; `count` is the count read.
inline bool readFileHeader(const uint8_t* data, size_t size, const FileHeaderRule& rule, ByteReader& in,
                           uint32_t& count, std::string& why) {
  if (data == nullptr || size < 12) {
    why = "file shorter than its header";
    return false;
  }
  if (in.text(4) != std::string(rule.magic, 4)) {
    why = rule.otherMagic;
    return false;
  }
  uint32_t version = in.u32();
  count = in.u32();
  if (version != rule.version) {
    why = rule.badVersion + std::to_string(version);
    return false;
  }
  if (count < 1 || count > rule.maxCount) {
    why = rule.countRange;
    return false;
  }
  return true;
}

inline void writeFileHeader(ByteWriter& out, const FileHeaderRule& rule, size_t count) {
  out.raw(rule.magic, 4);
  out.u32(rule.version);
  out.u32(static_cast<uint32_t>(count));
}

}  // namespace xdnn_host

#endif  // XDNN_HOST_FILE_HEADER_H
