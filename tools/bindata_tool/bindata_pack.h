// SPDX-License-Identifier: Apache-2.0
// Building binary container files: from entries in memory, or from a
// manifest (format in docs/bindata.md).
#ifndef XAMO_TOOLS_BINDATA_PACK_H
#define XAMO_TOOLS_BINDATA_PACK_H

#include <cstdint>
#include <string>
#include <vector>

namespace bindata_pack {

struct PackEntry {
  std::string name;  // 1 to 35 bytes
  int32_t attr0 = 0;
  int32_t attr1 = 0;
  int32_t type = 0;               // BinDataType code
  uint32_t dims[4] = {0, 0, 0, 0};  // 0 counts as 1
  std::vector<uint8_t> data;      // little-endian elements, width * dims bytes
};

// Element width of a type code, 0 when invalid.
size_t typeWidth(int32_t type);
// Type code of a name ("float32") or a number ("8"); -1 when unknown.
int32_t parseType(const std::string& text);
const char* typeName(int32_t type);

// Bytes of a container holding `entries` in order. The entries are packed
// as given (nothing is checked), so tests can build invalid containers too;
// use checkEntry first for real files.
std::vector<uint8_t> pack(const std::vector<PackEntry>& entries);
// Empty text when `entry` makes a valid entry, else what is wrong with it.
std::string checkEntry(const PackEntry& entry);

// Little-endian bytes of numbers written as text, for `type`. False with
// `error` set when a value does not parse or does not fit the type.
bool encodeValues(int32_t type, const std::vector<std::string>& values, std::vector<uint8_t>& out,
                  std::string& error);

// Reads a manifest; file paths in it are relative to its folder. False with
// `error` ("<manifest>:<line>: <problem>") on the first problem.
bool readManifest(const std::string& path, std::vector<PackEntry>& entries, std::string& error);

// Writes `bytes` to `path`; false when the file cannot be written completely.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace bindata_pack

#endif  // XAMO_TOOLS_BINDATA_PACK_H
