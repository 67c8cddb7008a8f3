// The runtime's optional entry points. The variant built without them
// leaves this whole file out.
#include "entries_common.h"

using namespace xdnn_host;

XDNN_HOST_EXPORT int xdnnNetSetContextCreateListAsync(xdnn_net_t handle, bool enable) {
  Call call(kEntry_xdnnNetSetContextCreateListAsync, handle, enable);
  if (call.failed()) return call.code();
  Net* net = call.state().net(handle);
  if (net == nullptr) return XDNN_ERR_INVALID_ARGUMENT;
  net->options.contextCreateListAsync = enable;
  return XDNN_OK;
}

XDNN_HOST_EXPORT int xdnnTensorSetOffsetedHostBuffer(xdnn_tensor_t handle, void* data, int size, int fd,
                                                     int offset) {
  Call call(kEntry_xdnnTensorSetOffsetedHostBuffer, handle, data, size, fd, offset);
  if (call.failed()) return call.code();
  Tensor* t = hostTensor(call.state(), handle);
  if (t == nullptr || fd < 0 || offset < 0 || size <= 0 || static_cast<size_t>(size) < t->sizeInBytes()) {
    return XDNN_ERR_INVALID_ARGUMENT;
  }
  return t->bindFd(data, static_cast<size_t>(size), fd, offset);
}

XDNN_HOST_EXPORT int xdnnTensorIonRegister(xdnn_tensor_t sessionHandle, xdnn_tensor_t hostHandle) {
  Call call(kEntry_xdnnTensorIonRegister, sessionHandle, hostHandle);
  if (call.failed()) return call.code();
  Tensor* session = sessionTensor(call.state(), sessionHandle);
  Tensor* host = hostTensor(call.state(), hostHandle);
  if (session == nullptr || host == nullptr) return XDNN_ERR_INVALID_ARGUMENT;
  if (host->n != session->n || host->h != session->h || host->w != session->w || host->c != session->c) {
    return XDNN_ERR_INVALID_ARGUMENT;
  }
  // Only memory with a descriptor can be shared, and only once at a time.
  if (host->fd < 0 || session->registered != nullptr) return XDNN_ERR_BAD_STATE;
  session->registered = host;
  return XDNN_OK;
}

XDNN_HOST_EXPORT int xdnnTensorIonDeregister(xdnn_tensor_t sessionHandle) {
  Call call(kEntry_xdnnTensorIonDeregister, sessionHandle);
  if (call.failed()) return call.code();
  Tensor* session = sessionTensor(call.state(), sessionHandle);
  if (session == nullptr) return XDNN_ERR_INVALID_ARGUMENT;
  if (session->registered == nullptr) return XDNN_ERR_BAD_STATE;
  session->registered = nullptr;
  return XDNN_OK;
}

XDNN_HOST_EXPORT int xdnnNetSetGrowHeap(xdnn_net_t handle, uint32_t size) {
  Call call(kEntry_xdnnNetSetGrowHeap, handle, size);
  if (call.failed()) return call.code();
  Net* net = call.state().net(handle);
  if (net == nullptr) return XDNN_ERR_INVALID_ARGUMENT;
  net->options.growHeap = size;
  return XDNN_OK;
}

XDNN_HOST_EXPORT int xdnnSessionApplySection(xdnn_session_t handle, const void* data, uint32_t size, int section,
                                             int flags) {
  Call call(kEntry_xdnnSessionApplySection, handle, data, size, section, flags);
  if (call.failed()) return call.code();
  Session* session = call.state().session(handle);
  if (session == nullptr || data == nullptr || size == 0 || flags != 0) return XDNN_ERR_INVALID_ARGUMENT;
  return session->applySection(static_cast<const uint8_t*>(data), size, section);
}

XDNN_HOST_EXPORT int xdnnNetSetModelIndex(xdnn_net_t handle, int index) {
  Call call(kEntry_xdnnNetSetModelIndex, handle, index);
  if (call.failed()) return call.code();
  Net* net = call.state().net(handle);
  if (net == nullptr || index < 0) return XDNN_ERR_INVALID_ARGUMENT;
  net->options.modelIndex = index;
  return XDNN_OK;
}

// `level`: the share of the mapped file, in percent, read ahead at load.
XDNN_HOST_EXPORT int xdnnNetSetMmapModelFromPath(xdnn_net_t handle, bool enable, int level) {
  Call call(kEntry_xdnnNetSetMmapModelFromPath, handle, enable, level);
  if (call.failed()) return call.code();
  Net* net = call.state().net(handle);
  if (net == nullptr || level < 0 || level > 100) return XDNN_ERR_INVALID_ARGUMENT;
  net->options.mmapModel = enable;
  net->options.mmapPrefetchPercent = level;
  return XDNN_OK;
}
