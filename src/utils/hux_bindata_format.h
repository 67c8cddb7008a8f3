// SPDX-License-Identifier: Apache-2.0
// The binary container's file layout and a bounds-checked walk over a file
// image. Header-only, so the packing tool and the tests share it with the
// loader.
//
// Layout (little-endian, no padding): a 40-byte BinHead, then itemCount
// entries back to back, each a 128-byte BinItemHead followed at once by its
// data of width(type) * dim0 * dim1 * dim2 * dim3 bytes (a dimension of 0
// counts as 1).
#ifndef HUX_UTILS_HUX_BINDATA_FORMAT_H
#define HUX_UTILS_HUX_BINDATA_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hux {
namespace internal {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the container's headers are copied as stored, little-endian");

constexpr uint32_t BIN_MAGIC = 0x58414D4F;  // bytes 4F 4D 41 58 on disk
constexpr size_t BIN_NAME_LEN = 36;

struct BinHead {
  uint32_t magic;
  uint32_t reserved0;
  uint32_t totalSize;  // the file holds at least this many bytes
  uint32_t itemCount;
  uint8_t reserved1[24];
};

struct BinItemHead {
  char name[BIN_NAME_LEN];  // zero-terminated within its 36 bytes
  int32_t attr0;
  int32_t attr1;
  int32_t type;  // BinDataType code
  uint32_t dim0;
  uint32_t dim1;
  uint32_t dim2;
  uint32_t dim3;
  uint8_t reserved[64];
};

static_assert(sizeof(BinHead) == 40, "BinHead is 40 bytes on disk");
static_assert(sizeof(BinItemHead) == 128, "BinItemHead is 128 bytes on disk");
static_assert(offsetof(BinItemHead, type) == 44 && offsetof(BinItemHead, dim3) == 60,
              "BinItemHead fields sit at their file offsets");

// Element width in bytes of a BinDataType code; 0 for an invalid code.
constexpr size_t binTypeWidth(int32_t type) {
  constexpr size_t widths[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
  return type >= 0 && type < 10 ? widths[type] : 0;
}

// Data size of an entry: of `entry`'s type and dimensions, fields a
// BinItemHead and a BinDataInfo both carry. False when the type is invalid
// (size 0) or the product does not fit 64 bits.
template <typename Entry>
inline bool binDataSize(const Entry& entry, uint64_t& size) {
  size = binTypeWidth(entry.type);
  if (size == 0) return false;
  for (uint32_t dim : {entry.dim0, entry.dim1, entry.dim2, entry.dim3}) {
    if (__builtin_mul_overflow(size, static_cast<uint64_t>(dim == 0 ? 1 : dim), &size)) {
      return false;
    }
  }
  return true;
}

// Failure texts of a walk; the loader logs them as they are.
constexpr const char* BIN_ERR_READ = "BinDataHelper: failed fread!";
constexpr const char* BIN_ERR_HEAD = "BinDataHelper: BinHead invalid!";
constexpr const char* BIN_ERR_TYPE = "BinDataHelper: BinDataType invalid!";
constexpr const char* BIN_ERR_COUNT = "BinDataHelper: itemCount exceeds the file!";
constexpr const char* BIN_ERR_ITEM_HEAD = "BinDataHelper: BinItemHead past the end of the file!";
constexpr const char* BIN_ERR_NAME = "BinDataHelper: BinItemHead name not terminated!";
constexpr const char* BIN_ERR_SIZE = "BinDataHelper: BinItem size overflows!";
constexpr const char* BIN_ERR_DATA = "BinDataHelper: BinItem data past the end of the file!";

// Checks the header of `image` (`size` bytes, may be null) and calls
// onEntry(const BinItemHead& head, const uint8_t* data, uint64_t dataSize)
// for every entry in file order; onEntry returns false to stop. Returns null
// when the whole image is valid, else the failure text. Nothing outside
// [image, image + size) is read.
template <typename OnEntry>
const char* walkBinImage(const uint8_t* image, size_t size, BinHead& head, OnEntry&& onEntry) {
  if (image == nullptr || size < sizeof(BinHead)) return BIN_ERR_READ;
  memcpy(&head, image, sizeof(BinHead));
  if (head.magic != BIN_MAGIC || size < head.totalSize) return BIN_ERR_HEAD;
  if (head.itemCount > (size - sizeof(BinHead)) / sizeof(BinItemHead)) return BIN_ERR_COUNT;
  size_t cursor = sizeof(BinHead);
  for (uint32_t item = 0; item < head.itemCount; ++item) {
    if (size - cursor < sizeof(BinItemHead)) return BIN_ERR_ITEM_HEAD;
    BinItemHead itemHead;
    memcpy(&itemHead, image + cursor, sizeof(BinItemHead));
    if (memchr(itemHead.name, '\0', BIN_NAME_LEN) == nullptr) return BIN_ERR_NAME;
    uint64_t dataSize = 0;
    if (binTypeWidth(itemHead.type) == 0) return BIN_ERR_TYPE;
    if (!binDataSize(itemHead, dataSize)) return BIN_ERR_SIZE;
    cursor += sizeof(BinItemHead);
    if (dataSize > size - cursor) return BIN_ERR_DATA;
    if (!onEntry(static_cast<const BinItemHead&>(itemHead), image + cursor, dataSize)) return nullptr;
    cursor += static_cast<size_t>(dataSize);
  }
  return nullptr;
}

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_BINDATA_FORMAT_H
