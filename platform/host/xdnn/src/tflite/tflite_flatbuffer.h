// SPDX-License-Identifier: Apache-2.0
// A bounds-checked view of the bytes of a flatbuffer, for the runtime's own
// reading of TFLite files: the model's tables and, per operator, its options.
#ifndef XDNN_HOST_TFLITE_FLATBUFFER_H
#define XDNN_HOST_TFLITE_FLATBUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xdnn_host {

// A bounds-checked view of flatbuffer bytes. Every read that would leave the
// bytes sets `bad` and yields a zero value, so a reader runs to its end and
// checks once.
class Flatbuffer {
 public:
  Flatbuffer(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

  bool bad = false;

  bool fits(uint64_t position, uint64_t length) {
    if (position <= mSize && length <= mSize - position) return true;
    bad = true;
    return false;
  }

  template <typename T>
  T scalarAt(uint64_t position) {
    T value{};
    if (fits(position, sizeof(T))) memcpy(&value, mData + position, sizeof(T));
    return value;  // flatbuffers are little-endian, as are the hosts this runs on
  }

  // The table an offset at `position` leads to; 0 when it leaves the bytes.
  uint64_t follow(uint64_t position) {
    const uint64_t target = position + scalarAt<uint32_t>(position);
    return fits(target, 4) ? target : 0;
  }

  // Position of field `index` of the table at `table`, or 0 when absent.
  uint64_t field(uint64_t table, int index) {
    if (table == 0) return 0;
    const int64_t vtable = static_cast<int64_t>(table) - scalarAt<int32_t>(table);
    if (vtable < 0 || !fits(static_cast<uint64_t>(vtable), 4)) return 0;
    const uint16_t vtableBytes = scalarAt<uint16_t>(static_cast<uint64_t>(vtable));
    const uint64_t slot = 4 + 2 * static_cast<uint64_t>(index);
    if (slot + 2 > vtableBytes) return 0;
    const uint16_t offset = scalarAt<uint16_t>(static_cast<uint64_t>(vtable) + slot);
    return offset == 0 ? 0 : table + offset;
  }

  template <typename T>
  T scalar(uint64_t table, int index, T fallback) {
    const uint64_t at = field(table, index);
    return at == 0 ? fallback : scalarAt<T>(at);
  }

  uint64_t table(uint64_t table, int index) {
    const uint64_t at = field(table, index);
    return at == 0 ? 0 : follow(at);
  }

  // A vector field: the position of its first element and its length, each
  // element `elementBytes` long and inside the bytes. Absent: length 0.
  uint64_t vector(uint64_t table, int index, uint64_t elementBytes, uint32_t& length) {
    length = 0;
    const uint64_t at = table == 0 ? 0 : field(table, index);
    if (at == 0) return 0;
    const uint64_t start = follow(at);
    if (start == 0) return 0;
    const uint32_t count = scalarAt<uint32_t>(start);
    if (!fits(start + 4, uint64_t{count} * elementBytes)) return 0;
    length = count;
    return start + 4;
  }

  std::vector<int32_t> ints(uint64_t table, int index) { return values<int32_t>(table, index); }

  template <typename T>
  std::vector<T> values(uint64_t table, int index) {
    uint32_t length = 0;
    const uint64_t first = vector(table, index, sizeof(T), length);
    std::vector<T> out(length);
    for (uint32_t i = 0; i < length; ++i) out[i] = scalarAt<T>(first + sizeof(T) * uint64_t{i});
    return out;
  }

  std::string string(uint64_t table, int index) {
    uint32_t length = 0;
    const uint64_t first = vector(table, index, 1, length);
    return length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(mData + first), length);
  }

  const uint8_t* at(uint64_t position) const { return mData + position; }

 private:
  const uint8_t* mData;
  size_t mSize;
};

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_FLATBUFFER_H
