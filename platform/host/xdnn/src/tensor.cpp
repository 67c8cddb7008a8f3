// SPDX-License-Identifier: Apache-2.0
#include "tensor.h"

#include <cstring>
#include <new>

#include "platform/xdnn_runtime.h"

namespace xdnn_host {

// Gives a tensor its strides and its memory, and copies elements between tensors. The allocate and
// bind methods replace the previous memory and set the pointer, capacity and reported host pointer
// together, while releaseMemory returns them to the empty state. copyTensor needs both sides to
// pass checkReady, so strides must be inferred and memory attached before a copy.
void Tensor::inferStrides() {
  const int64_t channels = storedChannels();
  if (format == XDNN_FORMAT_NCHW) {
    strides[3] = int64_t{h} * w;
    strides[1] = w;
    strides[2] = 1;
    strides[0] = channels * h * w;
  } else {
    strides[3] = 1;
    strides[2] = channels;
    strides[1] = int64_t{w} * channels;
    strides[0] = int64_t{h} * w * channels;
  }
  stridesValid = true;
}

int Tensor::allocateHost(size_t slack) {
  releaseMemory();
  size_t size = sizeInBytes() + slack;
  // The trailing parentheses zero the bytes, slack included.
  mHeap.reset(new (std::nothrow) uint8_t[size]());
  if (!mHeap) return XDNN_ERR_NO_MEMORY;
  bytes = mHeap.get();
  capacity = size;
  hostPointer = bytes;
  return XDNN_OK;
}

int Tensor::allocateIon() {
  releaseMemory();
  int result = mMapping.create(sizeInBytes());
  if (result != XDNN_OK) return result;
  bytes = mMapping.data();
  capacity = mMapping.size();
  hostPointer = bytes;
  fd = mMapping.ownedFd();
  return XDNN_OK;
}

int Tensor::bindHost(void* data, size_t size) {
  if (data == nullptr || size == 0) return XDNN_ERR_INVALID_ARGUMENT;
  releaseMemory();
  bytes = static_cast<uint8_t*>(data);
  capacity = size;
  hostPointer = data;
  return XDNN_OK;
}

int Tensor::bindFd(void* data, size_t size, int descriptor, int64_t offset) {
  // Mapped into a local first, so a failure returns before the old memory is released.
  FdMapping mapping;
  int result = mapping.map(descriptor, offset, size);
  if (result != XDNN_OK) return result;  // the tensor keeps its memory
  releaseMemory();
  mMapping.swap(mapping);
  bytes = mMapping.data();
  capacity = size;
  // Callers are shown their own pointer if they gave one, while reads and writes go through the
  // mapping.
  hostPointer = data != nullptr ? data : bytes;
  fd = descriptor;
  return XDNN_OK;
}

void Tensor::releaseMemory() {
  mHeap.reset();
  mMapping.reset();
  bytes = nullptr;
  capacity = 0;
  hostPointer = nullptr;
  fd = -1;
}

int checkReady(const Tensor& t) {
  // Comes first because the size computed below depends on the element type.
  if (!isKnownType(t.type)) return XDNN_ERR_UNSUPPORTED;
  if (!t.stridesValid) return XDNN_ERR_BAD_STATE;
  if (t.bytes == nullptr) return XDNN_ERR_BAD_STATE;
  if (t.capacity < t.sizeInBytes()) return XDNN_ERR_INVALID_ARGUMENT;
  return XDNN_OK;
}

int copyTensor(const Tensor& src, Tensor& dst) {
  if (src.n != dst.n || src.h != dst.h || src.w != dst.w || src.c != dst.c) {
    return XDNN_ERR_INVALID_ARGUMENT;
  }
  int result = checkReady(src);
  if (result == XDNN_OK) result = checkReady(dst);
  if (result != XDNN_OK) return result;

  // Equal types keep their bytes (integer codes are copied, not requantised).
  const bool sameLayout = memcmp(src.strides, dst.strides, sizeof(src.strides)) == 0;
  if (sameLayout && src.type == dst.type) {
    // The two tensors may overlap in memory, which memmove allows and memcpy does not.
    if (src.bytes != dst.bytes) memmove(dst.bytes, src.bytes, src.sizeInBytes());
    return XDNN_OK;
  }
  src.forEachPosition([&](int64_t b, int64_t y, int64_t x, int64_t ch) {
    double value = loadElement(src.type, src.at(b, y, x, ch));
    // Each side uses its own strides, so an NCHW source can fill an NHWC destination.
    storeElement(dst.type, dst.at(b, y, x, ch), convertValue(value, src.type, src.quant, dst.type, dst.quant));
  });
  return XDNN_OK;
}

}  // namespace xdnn_host
