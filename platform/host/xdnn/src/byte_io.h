// SPDX-License-Identifier: Apache-2.0
// Little-endian reading and writing of the runtime's file formats.
#ifndef XDNN_HOST_BYTE_IO_H
#define XDNN_HOST_BYTE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xdnn_host {

// Reads from a byte range; every read fails once the range is exhausted,
// so a caller checks ok() once after a group of reads.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

  // A failed read yields 0 because the bytes start zeroed and take() then leaves them alone.
  // Assembling from the lowest byte up keeps the result independent of the machine's own byte
  // order: 01 02 00 00 reads as 513.
  uint32_t u32() {
    uint8_t b[4] = {0, 0, 0, 0};
    take(b, 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  int32_t i32() {
    uint32_t bits = u32();
    int32_t value;
    memcpy(&value, &bits, sizeof(value));
    return value;
  }
  float f32() {
    uint32_t bits = u32();
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
  }
  std::string text(size_t length) {
    // Comparing with the bytes left cannot wrap, since mPos never passes mSize, while mPos +
    // length could. The failure is latched and the position stays put, so even a shorter read that
    // would fit fails afterwards.
    if (!mOk || length > mSize - mPos) {
      mOk = false;
      return std::string();
    }
    std::string value(reinterpret_cast<const char*>(mData + mPos), length);
    mPos += length;
    return value;
  }

  bool ok() const { return mOk; }
  size_t remaining() const { return mSize - mPos; }

 private:
  void take(uint8_t* out, size_t count) {
    if (!mOk || count > mSize - mPos) {
      mOk = false;
      return;
    }
    memcpy(out, mData + mPos, count);
    mPos += count;
  }

  // Borrowed, not copied: the caller keeps the range alive while the reader is in use.
  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
  bool mOk = true;
};

class ByteWriter {
 public:
  void u32(uint32_t value) {
    // Lowest byte first, the mirror of ByteReader::u32: 513 is written as 01 02 00 00.
    for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void i32(int32_t value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    u32(bits);
  }
  void f32(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    u32(bits);
  }
  void raw(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), bytes, bytes + size);
  }

  // Moves the buffer out without a copy, which leaves the writer empty.
  std::vector<uint8_t> take() { return std::move(mBytes); }

 private:
  std::vector<uint8_t> mBytes;
};

}  // namespace xdnn_host

#endif  // XDNN_HOST_BYTE_IO_H
