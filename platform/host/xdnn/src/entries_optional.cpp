// SPDX-License-Identifier: Apache-2.0
// The runtime's optional entry points. The variant built without them
// leaves this whole file out.
#include "entries_common.h"

using namespace xdnn_host;

XDNN_HOST_EXPORT int xdnnNetSetContextCreateListAsync(xdnn_net_t handle, bool enable) {
  Call call(kEntry_xdnnNetSetContextCreateListAsync, handle, enable);
  return setNetOption(call, handle, &NetOptions::contextCreateListAsync, enable);
}

XDNN_HOST_EXPORT int xdnnTensorSetOffsetedHostBuffer(xdnn_tensor_t handle, void* data, int size, int fd,
                                                     int offset) {
  Call call(kEntry_xdnnTensorSetOffsetedHostBuffer, handle, data, size, fd, offset);
  return onObject(call, hostTensor(call.state(), handle), [&](Tensor& t) -> int {
    // `data` is not tested here but handed on to bindFd. holdsTensor refuses sizes of zero or
    // less, which makes the cast below harmless, and sizes too small for the tensor: with 48 bytes
    // needed, 47 is refused.
    if (fd < 0 || offset < 0 || !holdsTensor(t, size)) return XDNN_ERR_INVALID_ARGUMENT;
    return t.bindFd(data, static_cast<size_t>(size), fd, offset);
  });
}

XDNN_HOST_EXPORT int xdnnTensorIonRegister(xdnn_tensor_t sessionHandle, xdnn_tensor_t hostHandle) {
  Call call(kEntry_xdnnTensorIonRegister, sessionHandle, hostHandle);
  return onTensorPair(call, sessionHandle, hostHandle, [](Tensor& session, Tensor& host) {
    // Each dimension has to match, an equal number of elements is not enough: 1x2x3x4 against
    // 1x3x2x4 is refused although both hold 24.
    if (host.n != session.n || host.h != session.h || host.w != session.w || host.c != session.c) {
      return XDNN_ERR_INVALID_ARGUMENT;
    }
    // Only memory with a descriptor can be shared, and only once at a time.
    if (host.fd < 0 || session.registered != nullptr) return XDNN_ERR_BAD_STATE;
    // A plain address without ownership, so the registration has to be cleared before the host
    // tensor goes away.
    session.registered = &host;
    return XDNN_OK;
  });
}

// Takes the session tensor alone, since it remembers its partner. Clearing that pointer is what
// lets xdnnTensorIonRegister accept the tensor again; without a registration the call is a bad
// state.
XDNN_HOST_EXPORT int xdnnTensorIonDeregister(xdnn_tensor_t sessionHandle) {
  Call call(kEntry_xdnnTensorIonDeregister, sessionHandle);
  return onObject(call, sessionTensor(call.state(), sessionHandle), [](Tensor& session) {
    if (session.registered == nullptr) return XDNN_ERR_BAD_STATE;
    session.registered = nullptr;
    return XDNN_OK;
  });
}

XDNN_HOST_EXPORT int xdnnNetSetGrowHeap(xdnn_net_t handle, uint32_t size) {
  Call call(kEntry_xdnnNetSetGrowHeap, handle, size);
  return setNetOption(call, handle, &NetOptions::growHeap, size);
}

XDNN_HOST_EXPORT int xdnnSessionApplySection(xdnn_session_t handle, const void* data, uint32_t size, int section,
                                             int flags) {
  Call call(kEntry_xdnnSessionApplySection, handle, data, size, section, flags);
  return onObject(call, call.state().session(handle), [&](Session& session) -> int {
    // `section` is passed on unchecked, so its meaning and range are up to applySection; the tests
    // here cover only the buffer and the flags.
    if (data == nullptr || size == 0 || flags != 0) return XDNN_ERR_INVALID_ARGUMENT;
    return session.applySection(static_cast<const uint8_t*>(data), size, section);
  });
}

// The index can be set with no model loaded, so only negative values are refused and no upper
// bound is tested.
XDNN_HOST_EXPORT int xdnnNetSetModelIndex(xdnn_net_t handle, int index) {
  Call call(kEntry_xdnnNetSetModelIndex, handle, index);
  return setNetOption(call, handle, &NetOptions::modelIndex, index, index >= 0);
}

// `level`: the share of the mapped file, in percent, read ahead at load.
XDNN_HOST_EXPORT int xdnnNetSetMmapModelFromPath(xdnn_net_t handle, bool enable, int level) {
  Call call(kEntry_xdnnNetSetMmapModelFromPath, handle, enable, level);
  return onObject(call, call.state().net(handle), [&](Net& net) {
    // 0 and 100 are both allowed. The level is tested even when `enable` is false, and before
    // either field is written, so a refused call changes neither option.
    if (level < 0 || level > 100) return XDNN_ERR_INVALID_ARGUMENT;
    net.options.mmapModel = enable;
    net.options.mmapPrefetchPercent = level;
    return XDNN_OK;
  });
}
