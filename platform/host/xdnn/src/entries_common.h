// Shared pieces of the entry-point sources: the handle casts and the checks
// every entry makes before it works.
#ifndef XDNN_HOST_ENTRIES_COMMON_H
#define XDNN_HOST_ENTRIES_COMMON_H

#include <climits>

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

// A tensor the caller made (not a session's).
inline Tensor* hostTensor(State& state, xdnn_tensor_t handle) {
  Tensor* t = state.tensor(handle);
  return t != nullptr && t->owner == nullptr ? t : nullptr;
}

inline Tensor* sessionTensor(State& state, xdnn_tensor_t handle) {
  Tensor* t = state.tensor(handle);
  return t != nullptr && t->owner != nullptr ? t : nullptr;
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

inline bool validHostFormat(int format) { return format == XDNN_FORMAT_NHWC || format == XDNN_FORMAT_NCHW; }

}  // namespace xdnn_host

#endif  // XDNN_HOST_ENTRIES_COMMON_H
