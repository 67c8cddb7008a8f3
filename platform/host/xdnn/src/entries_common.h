// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the entry-point sources: the handle casts and the checks
// every entry makes before it works.
#ifndef XDNN_HOST_ENTRIES_COMMON_H
#define XDNN_HOST_ENTRIES_COMMON_H

#include <climits>
#include <type_traits>

#include "checked_size.h"
#include "runtime_state.h"
#include "platform/xdnn_runtime.h"

#define XDNN_HOST_EXPORT extern "C" __attribute__((visibility("default")))

namespace xdnn_host {

// Handles given out are the objects' addresses; the state validates every
// handle that comes back before it is used.
inline xdnn_net_t handleOf(Net* net) { return reinterpret_cast<xdnn_net_t>(net); }
inline xdnn_session_t handleOf(Session* session) { return reinterpret_cast<xdnn_session_t>(session); }
inline xdnn_tensor_t handleOf(Tensor* tensor) { return reinterpret_cast<xdnn_tensor_t>(tensor); }

// Most entries act on one object and share one shape: an injected failure
// answers first, a handle that names no such object (`object` null) is an
// invalid argument, and `work` gives the result otherwise.
template <typename Object, typename Work>
int onObject(Call& call, Object* object, Work&& work) {
  if (call.failed()) return call.code();
  return object == nullptr ? XDNN_ERR_INVALID_ARGUMENT : work(*object);
}

// The same for the entries that answer with a handle: null for a failure or
// an unknown object, else the handle of what `find` returns.
template <typename Object, typename Find>
auto handleFrom(Call& call, Object* object, Find&& find) -> decltype(handleOf(find(*object))) {
  if (call.failed() || object == nullptr) return nullptr;
  return handleOf(find(*object));
}

// A net option that is one field, kept as given once `valid` holds.
template <typename Field>
int setNetOption(Call& call, xdnn_net_t handle, Field NetOptions::*field, typename std::decay<Field>::type value,
                 bool valid = true) {
  return onObject(call, call.state().net(handle), [&](Net& net) {
    if (!valid) return XDNN_ERR_INVALID_ARGUMENT;
    net.options.*field = value;
    return XDNN_OK;
  });
}

// A tensor the caller made (not a session's).
inline Tensor* hostTensor(State& state, xdnn_tensor_t handle) {
  Tensor* t = state.tensor(handle);
  return t != nullptr && t->owner == nullptr ? t : nullptr;
}

inline Tensor* sessionTensor(State& state, xdnn_tensor_t handle) {
  Tensor* t = state.tensor(handle);
  return t != nullptr && t->owner != nullptr ? t : nullptr;
}

// Upload, download and registration take a session tensor and a host tensor,
// both invalid arguments when unknown or of the other kind.
template <typename Work>
int onTensorPair(Call& call, xdnn_tensor_t sessionHandle, xdnn_tensor_t hostHandle, Work&& work) {
  if (call.failed()) return call.code();
  Tensor* session = sessionTensor(call.state(), sessionHandle);
  Tensor* host = hostTensor(call.state(), hostHandle);
  if (session == nullptr || host == nullptr) return XDNN_ERR_INVALID_ARGUMENT;
  return work(*session, *host);
}

// A shape a host tensor may take: every dimension 1..65535 and a size in
// bytes that the int size arguments can carry.
inline bool validHostShape(int n, int h, int w, int c, int type) {
  const int dims[4] = {n, h, w, c};
  for (int d : dims) {
    if (d < 1 || d > kMaxDimension) return false;
  }
  int64_t bytes = 0;
  return checkedProduct({n, h, w, c, static_cast<int64_t>(elementBytes(type))}, bytes) && bytes <= INT_MAX;
}

// Types a host tensor may have: the session-side float layouts 7 and 9 are
// seen as XDNN_TYPE_FLOAT32 from the host.
inline bool validHostType(int type) {
  return isKnownType(type) && type != XDNN_TYPE_FLOAT32_PACKED && type != XDNN_TYPE_FLOAT32_PADDED;
}

// A caller's buffer of `size` bytes that holds the whole tensor.
inline bool holdsTensor(const Tensor& t, int size) {
  return size > 0 && static_cast<size_t>(size) >= t.sizeInBytes();
}

inline bool validHostFormat(int format) { return format == XDNN_FORMAT_NHWC || format == XDNN_FORMAT_NCHW; }

}  // namespace xdnn_host

#endif  // XDNN_HOST_ENTRIES_COMMON_H
