// SPDX-License-Identifier: Apache-2.0
// A tensor of the host runtime: an NHWC shape, an element type, a layout,
// strides, a quantisation, and the memory behind it.
#ifndef XDNN_HOST_TENSOR_H
#define XDNN_HOST_TENSOR_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "element_types.h"
#include "fd_mapping.h"

namespace xdnn_host {

class Session;

// Channels as laid out in memory: padded for XDNN_TYPE_FLOAT32_PADDED.
inline int64_t storedChannelCount(int64_t c, int type) {
  return type == XDNN_TYPE_FLOAT32_PADDED ? (c + kPaddedChannels - 1) / kPaddedChannels * kPaddedChannels : c;
}

// Bytes a tensor of that shape and type holds. Shapes reach here checked (a
// valid model's, or a host shape within INT_MAX bytes), so nothing overflows.
inline size_t storedBytes(int64_t n, int64_t h, int64_t w, int64_t c, int type) {
  return static_cast<size_t>(n * h * w * storedChannelCount(c, type)) * elementBytes(type);
}

struct Tensor {
  int32_t n = 1, h = 1, w = 1, c = 1;
  int format = XDNN_FORMAT_NHWC;
  int type = XDNN_TYPE_FLOAT32;
  Quantisation quant;

  // Element strides of the batch, height, width and channel axes. A new
  // shape leaves them stale until they are inferred again.
  bool stridesValid = false;
  int64_t strides[4] = {0, 0, 0, 0};

  // Set for a session's own tensor (the session owns it), null for a tensor
  // the caller made and destroys.
  Session* owner = nullptr;
  std::string name;

  // The memory reads and writes go to, and how many bytes it holds.
  uint8_t* bytes = nullptr;
  size_t capacity = 0;
  // What xdnnTensorGetHostBuffer and xdnnTensorGetIonDescriptor report: the
  // caller's pointer when the caller bound one, the runtime's own otherwise.
  void* hostPointer = nullptr;
  int fd = -1;

  // Session tensors only. `registered`: the host tensor whose share buffer
  // this tensor uses directly (xdnnTensorIonRegister). `imported`: the host
  // tensor of the last upload; an output writes its result there after each
  // run. Both are cleared when the host tensor goes.
  Tensor* registered = nullptr;
  Tensor* imported = nullptr;
  // TFLite session outputs only. `resultIn`: the host tensor the last run
  // wrote the result into in place (null: this tensor's own memory).
  // `downloadTarget`: the host tensor of the last download, written in place
  // by the next run when it can be.
  Tensor* resultIn = nullptr;
  Tensor* downloadTarget = nullptr;

  int64_t elements() const { return int64_t{n} * h * w * c; }
  int64_t storedChannels() const { return storedChannelCount(c, type); }
  // Bytes of memory the shape, layout and type need.
  size_t sizeInBytes() const { return storedBytes(n, h, w, c, type); }

  // Dense strides for the shape and layout (an unspecified layout is NHWC).
  void inferStrides();

  // Memory of the runtime's own: zeroed heap bytes (with `slack` more
  // zeroed bytes after the tensor's, counted in `capacity`), or a fresh
  // memfd for an ION tensor. Return 0 or an error code.
  int allocateHost(size_t slack = 0);
  int allocateIon();
  // The caller's memory: a plain pointer, or the bytes behind a descriptor
  // (mapped, so both sides see the same memory).
  int bindHost(void* data, size_t size);
  int bindFd(void* data, size_t size, int descriptor, int64_t offset);
  void releaseMemory();

  // Byte address of element (b, y, x, ch); strides must be valid.
  uint8_t* at(int64_t b, int64_t y, int64_t x, int64_t ch) const {
    int64_t index = b * strides[0] + y * strides[1] + x * strides[2] + ch * strides[3];
    return bytes + index * static_cast<int64_t>(elementBytes(type));
  }

  // Calls visit(b, y, x, ch) for every element position, in NHWC order.
  template <typename Visit>
  void forEachPosition(Visit&& visit) const {
    for (int64_t b = 0; b < n; ++b) {
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          for (int64_t ch = 0; ch < c; ++ch) visit(b, y, x, ch);
        }
      }
    }
  }

 private:
  std::unique_ptr<uint8_t[]> mHeap;
  FdMapping mMapping;
};

// A tensor that can take part in a copy: known type, valid strides, and
// memory for every element. Returns 0 or the error code.
int checkReady(const Tensor& t);

// Copies every element of `src` into `dst` (same shape required; layouts may
// differ), converting between the element types as convertValue says.
// Returns 0 or an error code; nothing is written on error.
int copyTensor(const Tensor& src, Tensor& dst);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TENSOR_H
