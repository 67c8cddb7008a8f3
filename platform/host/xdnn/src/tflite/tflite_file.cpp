// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_file.h"

#include <cstring>

namespace xdnn_host {
namespace {

// Field 2 of the model table is its subgraph list.
constexpr unsigned kSubgraphsField = 2;

uint32_t readU32(const uint8_t* at) {
  uint32_t v;
  memcpy(&v, at, sizeof(v));
  return v;  // flatbuffers are little-endian, as are the hosts this runs on
}

uint16_t readU16(const uint8_t* at) {
  uint16_t v;
  memcpy(&v, at, sizeof(v));
  return v;
}

bool fits(uint64_t position, uint64_t length, size_t size) { return position <= size && length <= size - position; }

bool overlaps(uint64_t a, uint64_t aLength, uint64_t b, uint64_t bLength) { return a < b + bLength && b < a + aLength; }

}  // namespace

bool hasTfliteIdentifier(const uint8_t* data, size_t size) {
  return data != nullptr && size >= 8 && memcmp(data + 4, "TFL3", 4) == 0;
}

bool selectTfliteSubgraph(const uint8_t* data, size_t size, int index, std::vector<uint8_t>& out,
                          uint32_t& count, std::string& why) {
  count = 0;
  why = "truncated or malformed TFLite file";
  if (!hasTfliteIdentifier(data, size)) return false;
  const uint64_t table = readU32(data);
  if (!fits(table, 4, size)) return false;
  const int64_t vtable = static_cast<int64_t>(table) - static_cast<int32_t>(readU32(data + table));
  if (vtable < 0 || !fits(static_cast<uint64_t>(vtable), 4, size)) return false;
  const uint16_t vtableBytes = readU16(data + vtable);
  if (vtableBytes < 4 || !fits(static_cast<uint64_t>(vtable), vtableBytes, size)) return false;
  const uint64_t slot = 4 + 2 * kSubgraphsField;
  const uint16_t fieldOffset = slot + 2 <= vtableBytes ? readU16(data + vtable + slot) : 0;
  if (fieldOffset == 0) {
    why = "TFLite file without subgraphs";
    return false;
  }
  const uint64_t field = table + fieldOffset;
  if (!fits(field, 4, size)) return false;
  const uint64_t vector = field + readU32(data + field);
  if (!fits(vector, 4, size)) return false;
  count = readU32(data + vector);
  if (!fits(vector + 4, uint64_t{count} * 4, size)) {
    count = 0;
    return false;
  }
  if (index < 0 || static_cast<uint64_t>(index) >= count) {
    why = "no subgraph " + std::to_string(index) + " in a TFLite file of " + std::to_string(count);
    return false;
  }
  const uint64_t first = vector + 4;
  const uint64_t element = first + 4 * static_cast<uint64_t>(index);
  const uint64_t target = element + readU32(data + element);
  if (!fits(target, 4, size)) return false;
  if (count > 1) {
    // The rewrite below changes the list's length and first element. Were
    // those bytes also the header, the root table, its vtable or the offset
    // to the list, the copy would no longer lead to the subgraph it names.
    const uint64_t written = 8;
    if (overlaps(vector, written, 0, 8) || overlaps(vector, written, table, 4) ||
        overlaps(vector, written, static_cast<uint64_t>(vtable), vtableBytes) || overlaps(vector, written, field, 4) ||
        target - first > UINT32_MAX) {
      return false;
    }
  }
  out.assign(data, data + size);
  if (count > 1) {
    // Point the list's first element at the chosen subgraph and shorten the
    // list to it; offsets are relative to their own position.
    const uint32_t relative = static_cast<uint32_t>(target - first);
    const uint32_t one = 1;
    memcpy(out.data() + first, &relative, 4);
    memcpy(out.data() + vector, &one, 4);
  }
  why.clear();
  return true;
}

}  // namespace xdnn_host
