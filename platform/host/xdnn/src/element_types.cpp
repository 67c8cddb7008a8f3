// SPDX-License-Identifier: Apache-2.0
#include "element_types.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace xdnn_host {
namespace {

template <typename T>
T saturate(double value) {
  // NaN compares false with everything, so it would pass both range tests below and reach the
  // cast.
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  if (rounded <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(rounded);
}

// Copying the bytes lets `at` have any alignment, which a cast to T* would not; writeAs does the
// same for stores.
template <typename T>
T readAs(const uint8_t* at) {
  T value;
  memcpy(&value, at, sizeof(T));
  return value;
}

template <typename T>
void writeAs(uint8_t* at, T value) {
  memcpy(at, &value, sizeof(T));
}

uint32_t floatBits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

float bitsFloat(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

// The 0 for an unknown code is also what isKnownType tests, so a type code counts as known only
// once it has a case here.
size_t elementBytes(int type) {
  switch (type) {
    case XDNN_TYPE_UINT8:
    case XDNN_TYPE_INT8:
      return 1;
    case XDNN_TYPE_FLOAT16:
    case XDNN_TYPE_UINT16:
    case XDNN_TYPE_INT16:
      return 2;
    case XDNN_TYPE_INT32:
    case XDNN_TYPE_FLOAT32_PACKED:
    case XDNN_TYPE_FLOAT32:
    case XDNN_TYPE_FLOAT32_PADDED:
      return 4;
    default:
      return 0;
  }
}

bool isKnownType(int type) { return elementBytes(type) != 0; }

bool isIntegerType(int type) {
  return type == XDNN_TYPE_UINT8 || type == XDNN_TYPE_INT8 || type == XDNN_TYPE_UINT16 ||
         type == XDNN_TYPE_INT16 || type == XDNN_TYPE_INT32;
}

bool isKnownFormat(int format) {
  return format == XDNN_FORMAT_UNSPECIFIED || format == XDNN_FORMAT_NHWC || format == XDNN_FORMAT_NCHW;
}

uint16_t floatToHalf(float value) {
  uint32_t bits = floatBits(value);
  uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  uint32_t magnitude = bits & 0x7fffffffu;
  if (magnitude >= 0x7f800000u) {  // infinity, or NaN kept quiet
    return static_cast<uint16_t>(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x0200u : 0u));
  }
  // 0x477ff000 is 65520, halfway between 65504, the largest half, and 65536. The tie goes to the
  // even side, which is infinity.
  if (magnitude >= 0x477ff000u) return static_cast<uint16_t>(sign | 0x7c00u);  // rounds past 65504
  // 0x38800000 is 2^-14, the smallest normal half.
  if (magnitude < 0x38800000u) {
    // Below the smallest normal half: the half is a multiple of 2^-24, and
    // scaling by 2^24 is exact in float, so rounding the product gives it.
    float scaled = bitsFloat(magnitude) * 16777216.0f;
    // A product that rounds up to 1024 gives 0x0400, which is already the encoding of the smallest
    // normal half, so that edge needs no case of its own.
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(std::nearbyint(scaled)));
  }
  // Moves the exponent from float's bias of 127 to half's bias of 15. For 1.0f the field goes from
  // 127 to 15, and with an empty mantissa the half is 0x3c00.
  uint32_t exponent = (magnitude >> 23) - 127 + 15;
  uint32_t mantissa = magnitude & 0x7fffffu;
  uint32_t half = (exponent << 10) | (mantissa >> 13);
  uint32_t rest = mantissa & 0x1fffu;
  // `rest` holds the 13 dropped bits and 0x1000 is exactly half a step, so a tie goes up only from
  // an odd half. The float 0x3fffffff, just below 2, first gives 0x3fff and then carries to
  // 0x4000, which is 2.0.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // a carry moves into the exponent
  return static_cast<uint16_t>(sign | half);
}

float halfToFloat(uint16_t bits) {
  uint32_t sign = static_cast<uint32_t>(bits & 0x8000u) << 16;
  uint32_t exponent = (bits >> 10) & 0x1fu;
  uint32_t mantissa = bits & 0x3ffu;
  // Zero and the subnormal halves have no implicit leading one, so the value is the mantissa times
  // 2^-24. Negating the result keeps the sign of a negative zero.
  if (exponent == 0) {
    float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    return sign ? -magnitude : magnitude;
  }
  // An empty mantissa gives infinity; any other stays a NaN with its payload bits moved up.
  if (exponent == 31) return bitsFloat(sign | 0x7f800000u | (mantissa << 13));
  return bitsFloat(sign | ((exponent - 15 + 127) << 23) | (mantissa << 13));
}

// A double holds each of these types exactly, 32-bit integers included, so loading loses nothing
// and any rounding is left to storeElement. An unknown code reads as 0.0 without touching `at`.
double loadElement(int type, const uint8_t* at) {
  switch (type) {
    case XDNN_TYPE_UINT8:
      return readAs<uint8_t>(at);
    case XDNN_TYPE_INT8:
      return readAs<int8_t>(at);
    case XDNN_TYPE_UINT16:
      return readAs<uint16_t>(at);
    case XDNN_TYPE_INT16:
      return readAs<int16_t>(at);
    case XDNN_TYPE_INT32:
      return readAs<int32_t>(at);
    case XDNN_TYPE_FLOAT16:
      return halfToFloat(readAs<uint16_t>(at));
    case XDNN_TYPE_FLOAT32_PACKED:
    case XDNN_TYPE_FLOAT32:
    case XDNN_TYPE_FLOAT32_PADDED:
      return readAs<float>(at);
    default:
      return 0.0;
  }
}

void storeElement(int type, uint8_t* at, double value) {
  switch (type) {
    case XDNN_TYPE_UINT8:
      writeAs(at, saturate<uint8_t>(value));
      break;
    case XDNN_TYPE_INT8:
      writeAs(at, saturate<int8_t>(value));
      break;
    case XDNN_TYPE_UINT16:
      writeAs(at, saturate<uint16_t>(value));
      break;
    case XDNN_TYPE_INT16:
      writeAs(at, saturate<int16_t>(value));
      break;
    case XDNN_TYPE_INT32:
      writeAs(at, saturate<int32_t>(value));
      break;
    case XDNN_TYPE_FLOAT16:
      writeAs(at, floatToHalf(static_cast<float>(value)));
      break;
    case XDNN_TYPE_FLOAT32_PACKED:
    case XDNN_TYPE_FLOAT32:
    case XDNN_TYPE_FLOAT32_PADDED:
      writeAs(at, static_cast<float>(value));
      break;
    // An unknown code writes nothing, so the destination keeps its old bytes.
    default:
      break;
  }
}

}  // namespace xdnn_host
