// SPDX-License-Identifier: Apache-2.0
// Tensor entry points: host tensors, their memory, upload and download, and
// the getters.
#include <new>

#include "entries_common.h"

using namespace xdnn_host;

namespace {

// Creates, changes and reads tensors through opaque handles, each call going through a Call that
// gives access to the shared state. Both creation entry points end in createHostTensor, which
// validates, fills in, allocates and only then registers the tensor, so a failure on the way
// leaves nothing behind in the state. Calls that change format, type, shape or memory look the
// handle up with hostTensor, while the getters and stride inference use the wider tensor lookup. A
// change of shape or format marks the strides invalid, and the stride getters then report an error
// until xdnnTensorInferStride has run.
xdnn_tensor_t createHostTensor(Call& call, int n, int h, int w, int c, int format, int type, bool ion,
                               bool alloc) {
  if (call.failed()) return nullptr;
  // The type takes part in the shape check as well, so the same four dimensions can be judged
  // differently for another type.
  if (!validHostType(type) || !validHostFormat(format) || !validHostShape(n, h, w, c, type)) return nullptr;
  // The nothrow form turns a failed allocation into a nullptr result, so no exception for it
  // crosses the C interface. From here on the unique_ptr frees the tensor on each early return.
  std::unique_ptr<Tensor> t(new (std::nothrow) Tensor);
  if (!t) return nullptr;
  t->n = n;
  t->h = h;
  t->w = w;
  t->c = c;
  t->format = format;
  t->type = type;
  // Strides follow from the shape and format, so this has to come after those fields are set.
  t->inferStrides();
  // With ion set, the alloc flag plays no part. With both false the tensor gets no memory here and
  // needs a later xdnnTensorSetHostBuffer or xdnnTensorSetHostBufferIon.
  if (ion && t->allocateIon() != XDNN_OK) return nullptr;
  if (!ion && alloc && t->allocateHost() != XDNN_OK) return nullptr;
  State& state = call.state();
  // The plain pointer is taken before the move, because t is empty afterwards. The state's list
  // owns the tensor from then on.
  Tensor* raw = t.get();
  state.tensors.push_back(std::move(t));
  state.track(raw, Kind::kTensor, true);
  return handleOf(raw);
}

// Getters answer with the value, or XDNN_ERR_INVALID_ARGUMENT for a handle
// that is no tensor.
template <typename Get>
int getValue(Call& call, xdnn_tensor_t handle, Get&& get) {
  return onObject(call, call.state().tensor(handle), get);
}

// The axis counts in the order n, h, w, c, from 0 to 3. Stale strides give XDNN_ERR_BAD_STATE in
// place of a number.
int getStride(Call& call, xdnn_tensor_t handle, int axis) {
  return getValue(call, handle, [axis](Tensor& t) {
    return t.stridesValid ? static_cast<int>(t.strides[axis]) : static_cast<int>(XDNN_ERR_BAD_STATE);
  });
}

}  // namespace

XDNN_HOST_EXPORT xdnn_tensor_t xdnnTensorCreate(int n, int h, int w, int c, int format, int type, bool alloc) {
  Call call(kEntry_xdnnTensorCreate, n, h, w, c, format, type, alloc);
  return createHostTensor(call, n, h, w, c, format, type, false, alloc);
}

XDNN_HOST_EXPORT xdnn_tensor_t xdnnTensorCreateIon(int n, int h, int w, int c, int format, int type) {
  Call call(kEntry_xdnnTensorCreateIon, n, h, w, c, format, type);
  return createHostTensor(call, n, h, w, c, format, type, true, true);
}

XDNN_HOST_EXPORT int xdnnTensorDestroy(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorDestroy, handle);
  // An unknown handle, or a session's own tensor, is an invalid argument.
  return onObject(call, hostTensor(call.state(), handle), [&](Tensor& t) {
    // The reference t must not be used after this call, which takes the tensor out of the state.
    call.state().removeTensor(&t);
    return XDNN_OK;
  });
}

XDNN_HOST_EXPORT int xdnnTensorUpload(xdnn_tensor_t sessionHandle, xdnn_tensor_t hostHandle) {
  Call call(kEntry_xdnnTensorUpload, sessionHandle, hostHandle);
  return onTensorPair(call, sessionHandle, hostHandle, [](Tensor& session, Tensor& host) {
    // A buffer the session takes in place needs no copy, only the link.
    int result = session.owner->bindsInPlace(host, session) ? XDNN_OK : copyTensor(host, session);
    // The link is set only on success, so a failed copy leaves the earlier link as it was. It is a
    // plain pointer and does not own the host tensor.
    if (result == XDNN_OK) session.imported = &host;
    return result;
  });
}

// The session that owns the tensor does the transfer, with the session tensor as source and the
// host tensor as destination, the reverse of an upload.
XDNN_HOST_EXPORT int xdnnTensorDownload(xdnn_tensor_t sessionHandle, xdnn_tensor_t hostHandle) {
  Call call(kEntry_xdnnTensorDownload, sessionHandle, hostHandle);
  return onTensorPair(call, sessionHandle, hostHandle,
                      [](Tensor& session, Tensor& host) { return session.owner->download(session, host); });
}

XDNN_HOST_EXPORT int xdnnTensorSetFormat(xdnn_tensor_t handle, int format) {
  Call call(kEntry_xdnnTensorSetFormat, handle, format);
  return onObject(call, hostTensor(call.state(), handle), [&](Tensor& t) {
    if (!validHostFormat(format)) return XDNN_ERR_INVALID_ARGUMENT;
    // Only a real change makes the strides stale: setting the format the tensor already has keeps
    // them usable.
    if (t.format != format) t.stridesValid = false;
    t.format = format;
    return XDNN_OK;
  });
}

XDNN_HOST_EXPORT int xdnnTensorSetType(xdnn_tensor_t handle, int type) {
  Call call(kEntry_xdnnTensorSetType, handle, type);
  return onObject(call, hostTensor(call.state(), handle), [&](Tensor& t) {
    if (!validHostType(type)) return XDNN_ERR_UNSUPPORTED;
    // The shape is checked again with the new type, since the check depends on both. Both tests
    // run before the assignment, so a refused type leaves the tensor unchanged. An invalid type
    // gives XDNN_ERR_UNSUPPORTED, unlike an invalid format in xdnnTensorSetFormat.
    if (!validHostShape(t.n, t.h, t.w, t.c, type)) return XDNN_ERR_INVALID_ARGUMENT;
    t.type = type;  // strides count elements, so they stay valid
    return XDNN_OK;
  });
}

XDNN_HOST_EXPORT int xdnnTensorSetShape(xdnn_tensor_t handle, int n, int h, int w, int c) {
  Call call(kEntry_xdnnTensorSetShape, handle, n, h, w, c);
  return onObject(call, hostTensor(call.state(), handle), [&](Tensor& t) {
    if (!validHostShape(n, h, w, c, t.type)) return XDNN_ERR_INVALID_ARGUMENT;
    // The comparison must come before the new dimensions are stored, or it would never see a
    // difference. Going from 1x4x4x3 to 1x4x8x3, for example, makes the strides stale, while
    // repeating 1x4x4x3 does not.
    if (t.n != n || t.h != h || t.w != w || t.c != c) t.stridesValid = false;
    t.n = n;
    t.h = h;
    t.w = w;
    t.c = c;
    return XDNN_OK;
  });
}

// This accepts a session's own tensor too, unlike the setters above.
XDNN_HOST_EXPORT int xdnnTensorInferStride(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorInferStride, handle);
  return onObject(call, call.state().tensor(handle), [](Tensor& t) {
    t.inferStrides();
    return XDNN_OK;
  });
}

XDNN_HOST_EXPORT int xdnnTensorSetHostBuffer(xdnn_tensor_t handle, void* data, int size) {
  Call call(kEntry_xdnnTensorSetHostBuffer, handle, data, size);
  return onObject(call, hostTensor(call.state(), handle), [&](Tensor& t) -> int {
    // The size is measured against the tensor as it is now, so shape and type should be set before
    // the buffer is bound.
    if (data == nullptr || !holdsTensor(t, size)) return XDNN_ERR_INVALID_ARGUMENT;
    return t.bindHost(data, static_cast<size_t>(size));
  });
}

XDNN_HOST_EXPORT int xdnnTensorSetHostBufferIon(xdnn_tensor_t handle, void* data, int size, int fd) {
  Call call(kEntry_xdnnTensorSetHostBufferIon, handle, data, size, fd);
  return onObject(call, hostTensor(call.state(), handle), [&](Tensor& t) -> int {
    // Here the descriptor is the required argument; data is passed on without a null test. The
    // final 0 passed to bindFd is the offset.
    if (fd < 0 || !holdsTensor(t, size)) return XDNN_ERR_INVALID_ARGUMENT;
    return t.bindFd(data, static_cast<size_t>(size), fd, 0);
  });
}

XDNN_HOST_EXPORT void* xdnnTensorGetHostBuffer(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetHostBuffer, handle);
  if (call.failed()) return nullptr;
  Tensor* t = call.state().tensor(handle);
  // A null result can mean either a bad handle or a tensor whose host pointer is not set.
  return t == nullptr ? nullptr : t->hostPointer;
}

XDNN_HOST_EXPORT int xdnnTensorGetIonDescriptor(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetIonDescriptor, handle);
  return getValue(call, handle, [](Tensor& t) { return t.fd; });
}

XDNN_HOST_EXPORT int xdnnTensorGetFormat(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetFormat, handle);
  return getValue(call, handle, [](Tensor& t) { return t.format; });
}

XDNN_HOST_EXPORT int xdnnTensorGetType(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetType, handle);
  return getValue(call, handle, [](Tensor& t) { return t.type; });
}

XDNN_HOST_EXPORT int xdnnTensorGetSizeInElements(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetSizeInElements, handle);
  return getValue(call, handle, [](Tensor& t) { return static_cast<int>(t.elements()); });
}

XDNN_HOST_EXPORT int xdnnTensorGetElementBytes(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetElementBytes, handle);
  return getValue(call, handle, [](Tensor& t) { return static_cast<int>(elementBytes(t.type)); });
}

XDNN_HOST_EXPORT int xdnnTensorGetSizeInBytes(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetSizeInBytes, handle);
  return getValue(call, handle, [](Tensor& t) { return static_cast<int>(t.sizeInBytes()); });
}

XDNN_HOST_EXPORT int xdnnTensorGetBatch(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetBatch, handle);
  return getValue(call, handle, [](Tensor& t) { return t.n; });
}

XDNN_HOST_EXPORT int xdnnTensorGetChannel(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetChannel, handle);
  return getValue(call, handle, [](Tensor& t) { return t.c; });
}

XDNN_HOST_EXPORT int xdnnTensorGetHeight(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetHeight, handle);
  return getValue(call, handle, [](Tensor& t) { return t.h; });
}

XDNN_HOST_EXPORT int xdnnTensorGetWidth(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetWidth, handle);
  return getValue(call, handle, [](Tensor& t) { return t.w; });
}

XDNN_HOST_EXPORT int xdnnTensorGetBatchStride(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetBatchStride, handle);
  return getStride(call, handle, 0);
}

XDNN_HOST_EXPORT int xdnnTensorGetChannelStride(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetChannelStride, handle);
  // Strides are stored in n, h, w, c order, so the channel stride is entry 3 even though this
  // getter comes second; height and width below read entries 1 and 2.
  return getStride(call, handle, 3);
}

XDNN_HOST_EXPORT int xdnnTensorGetHeightStride(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetHeightStride, handle);
  return getStride(call, handle, 1);
}

XDNN_HOST_EXPORT int xdnnTensorGetWidthStride(xdnn_tensor_t handle) {
  Call call(kEntry_xdnnTensorGetWidthStride, handle);
  return getStride(call, handle, 2);
}

XDNN_HOST_EXPORT int xdnnTensorGetScale(xdnn_tensor_t handle, float* scale) {
  Call call(kEntry_xdnnTensorGetScale, handle, scale);
  return onObject(call, call.state().tensor(handle), [&](Tensor& t) {
    // The output pointer is tested before it is written, so a null one costs an error code and not
    // a crash.
    if (scale == nullptr) return XDNN_ERR_INVALID_ARGUMENT;
    *scale = t.quant.scale;
    return XDNN_OK;
  });
}

#ifndef XDNN_HOST_OMIT_GET_ZERO_POINT
// Left out of the variant that lacks one required entry point.
XDNN_HOST_EXPORT int xdnnTensorGetZeroPoint(xdnn_tensor_t handle, int* zeroPoint) {
  Call call(kEntry_xdnnTensorGetZeroPoint, handle, zeroPoint);
  return onObject(call, call.state().tensor(handle), [&](Tensor& t) {
    if (zeroPoint == nullptr) return XDNN_ERR_INVALID_ARGUMENT;
    *zeroPoint = t.quant.zeroPoint;
    return XDNN_OK;
  });
}
#endif
