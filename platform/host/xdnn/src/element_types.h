// SPDX-License-Identifier: Apache-2.0
// Element type and layout codes of the host inference runtime, and the
// conversion of single elements between them.
#ifndef XDNN_HOST_ELEMENT_TYPES_H
#define XDNN_HOST_ELEMENT_TYPES_H

#include <cstddef>
#include <cstdint>

#include "platform/xdnn_runtime.h"

namespace xdnn_host {

// Element type codes and layout codes are the XDNN_TYPE_* and XDNN_FORMAT_*
// values of the runtime interface. Every float type holds 32-bit floats
// except XDNN_TYPE_FLOAT16; XDNN_TYPE_FLOAT32_PADDED lays its channels out
// padded to a multiple of kPaddedChannels (session tensors only).
constexpr int kPaddedChannels = 4;

// Bytes per element, 0 for an unknown code.
size_t elementBytes(int type);
bool isKnownType(int type);
bool isIntegerType(int type);
bool isKnownFormat(int format);

// Reads one element as a number.
double loadElement(int type, const uint8_t* at);

// Writes one element: integers are rounded half away from zero and
// saturated to the type's range (NaN becomes 0); float16 is rounded to
// nearest even.
void storeElement(int type, uint8_t* at, double value);

uint16_t floatToHalf(float value);
float halfToFloat(uint16_t bits);

// Quantisation of one tensor: an integer element q stands for the real
// number scale * (q - zeroPoint); a float element is its own real value.
struct Quantisation {
  float scale = 1.0f;
  int32_t zeroPoint = 0;
};

// The value that a tensor of type `to` stores for an element of type `from`.
// Between two integer types or two float types the number is kept as it is
// (the store saturates or rounds it); from integer to float it is
// dequantised with the source's quantisation, from float to integer
// quantised with the destination's.
inline double convertValue(double value, int from, const Quantisation& fromQ, int to,
                           const Quantisation& toQ) {
  bool fromInt = isIntegerType(from);
  bool toInt = isIntegerType(to);
  if (fromInt == toInt) return value;
  if (fromInt) return fromQ.scale * (value - fromQ.zeroPoint);
  return value / toQ.scale + toQ.zeroPoint;
}

}  // namespace xdnn_host

#endif  // XDNN_HOST_ELEMENT_TYPES_H
