// SPDX-License-Identifier: Apache-2.0
// Net entry points: creation, options, model loading, sessions.
#include <new>

#include "entries_common.h"

using namespace xdnn_host;

namespace {

bool validSessionName(const char* name) { return name != nullptr && name[0] != '\0'; }

}  // namespace

// The net belongs to the state's list from here on, and the caller holds only its address as a
// handle. It starts without a model: one has to be loaded before xdnnNetCreateSession gives
// anything but null.
XDNN_HOST_EXPORT xdnn_net_t xdnnNetCreate(void) {
  Call call(kEntry_xdnnNetCreate);
  if (call.failed()) return nullptr;
  // With nothrow a failed allocation of the net shows up as a null pointer, answered with a null
  // handle.
  std::unique_ptr<Net> net(new (std::nothrow) Net);
  if (!net) return nullptr;
  State& state = call.state();
  // Taken before the move, which empties `net`. The address stays good because moving a unique_ptr
  // does not move the object it owns.
  Net* raw = net.get();
  state.nets.push_back(std::move(net));
  state.track(raw, Kind::kNet, true);
  return handleOf(raw);
}

XDNN_HOST_EXPORT int xdnnNetDestroy(xdnn_net_t handle) {
  Call call(kEntry_xdnnNetDestroy, handle);
  return onObject(call, call.state().net(handle), [&](Net& net) {
    // `net` refers to the object being removed, so nothing may read it after this call.
    call.state().removeNet(&net);
    return XDNN_OK;
  });
}

XDNN_HOST_EXPORT int xdnnNetSetAllocateOutput(xdnn_net_t net, bool allocate) {
  Call call(kEntry_xdnnNetSetAllocateOutput, net, allocate);
  return setNetOption(call, net, &NetOptions::allocateOutput, allocate);
}

// Accepts 1 to 12; 0 or 13 is an invalid argument and leaves the stored type as it was. The handle
// is checked before the value.
XDNN_HOST_EXPORT int xdnnNetSetInferenceType(xdnn_net_t net, int inferType) {
  Call call(kEntry_xdnnNetSetInferenceType, net, inferType);
  return setNetOption(call, net, &NetOptions::inferenceType, inferType, inferType >= 1 && inferType <= 12);
}

XDNN_HOST_EXPORT int xdnnNetSetThreadsNum(xdnn_net_t net, int threads) {
  Call call(kEntry_xdnnNetSetThreadsNum, net, threads);
  return setNetOption(call, net, &NetOptions::threads, threads, threads >= 0);  // 0: the runtime's default
}

XDNN_HOST_EXPORT int xdnnNetSetGpuFloat16(xdnn_net_t net, bool enable) {
  Call call(kEntry_xdnnNetSetGpuFloat16, net, enable);
  return setNetOption(call, net, &NetOptions::gpuFloat16, enable);
}

// Kept without a range check, like the frequency hint, so a success here does not mean that the
// mode is a known one.
XDNN_HOST_EXPORT int xdnnNetSetPowerMode(xdnn_net_t net, int mode) {
  Call call(kEntry_xdnnNetSetPowerMode, net, mode);
  return setNetOption(call, net, &NetOptions::powerMode, mode);
}

XDNN_HOST_EXPORT int xdnnNetSetFrequencyHint(xdnn_net_t net, int hint) {
  Call call(kEntry_xdnnNetSetFrequencyHint, net, hint);
  return setNetOption(call, net, &NetOptions::frequencyHint, hint);
}

XDNN_HOST_EXPORT int xdnnNetSetDeadlineTime(xdnn_net_t net, int deadline) {
  Call call(kEntry_xdnnNetSetDeadlineTime, net, deadline);
  return setNetOption(call, net, &NetOptions::deadlineTime, deadline, deadline >= 0);
}

XDNN_HOST_EXPORT int xdnnNetSetReduceUploadCount(xdnn_net_t net, bool enable) {
  Call call(kEntry_xdnnNetSetReduceUploadCount, net, enable);
  return setNetOption(call, net, &NetOptions::reduceUploadCount, enable);
}

// The second and third parameters arrive as param1, then param0, but are stored by their number:
// the arguments 5, 6, 7 end up as {6, 5, 7}. The call log keeps the order of the arguments.
XDNN_HOST_EXPORT int xdnnNetSetRuntimeSharedBuffer(xdnn_net_t net, void* buffer, int param1, int param0,
                                                   int param2) {
  Call call(kEntry_xdnnNetSetRuntimeSharedBuffer, net, buffer, param1, param0, param2);
  return onObject(call, call.state().net(net), [&](Net& n) {
    NetOptions& o = n.options;
    // Only the pointer is stored here; null is accepted and replaces an earlier buffer.
    o.sharedBuffer = buffer;
    o.sharedBufferParams[0] = param0;
    o.sharedBufferParams[1] = param1;
    o.sharedBufferParams[2] = param2;
    return XDNN_OK;
  });
}

XDNN_HOST_EXPORT int xdnnNetSetImportBufferForever(xdnn_net_t net, bool enable) {
  Call call(kEntry_xdnnNetSetImportBufferForever, net, enable);
  return setNetOption(call, net, &NetOptions::importBufferForever, enable);
}

XDNN_HOST_EXPORT int xdnnNetLoadModelFromMemory(xdnn_net_t handle, const void* data, int64_t size, int flags) {
  Call call(kEntry_xdnnNetLoadModelFromMemory, handle, data, size, flags);
  return onObject(call, call.state().net(handle), [&](Net& net) -> int {
    // The sign is tested before the cast to size_t, where a negative size would turn into a huge
    // one.
    if (data == nullptr || size <= 0 || flags != 0) return XDNN_ERR_INVALID_ARGUMENT;
    return net.load(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
  });
}

XDNN_HOST_EXPORT int xdnnNetLoadModelFromPath(xdnn_net_t handle, const char* path) {
  Call call(kEntry_xdnnNetLoadModelFromPath, handle, path);
  return onObject(call, call.state().net(handle), [&](Net& net) {
    return path == nullptr ? XDNN_ERR_INVALID_ARGUMENT : net.loadPath(path);
  });
}

XDNN_HOST_EXPORT int xdnnNetUnloadModel(xdnn_net_t handle) {
  Call call(kEntry_xdnnNetUnloadModel, handle);
  return onObject(call, call.state().net(handle), [](Net& net) {
    // Unloading a net that holds no model is a wrong state, not a bad argument, so a caller can
    // tell it from an unknown handle.
    if (!net.loaded) return XDNN_ERR_BAD_STATE;
    net.unload();
    return XDNN_OK;
  });
}

// Needs a loaded model with an active graph, and a non-empty name that no session of this net has
// yet. Each refusal gives the same null, so the caller cannot tell from the handle which condition
// failed.
XDNN_HOST_EXPORT xdnn_session_t xdnnNetCreateSession(xdnn_net_t handle, const char* name) {
  Call call(kEntry_xdnnNetCreateSession, handle, name);
  if (call.failed()) return nullptr;
  Net* net = call.state().net(handle);
  if (net == nullptr || !validSessionName(name) || !net->loaded) return nullptr;
  const Graph* graph = net->activeGraph();
  // The graph is tested here because the next line dereferences it to build the session.
  if (graph == nullptr || net->findSession(name) != nullptr) return nullptr;
  return handleOf(call.state().addSession(*net, Session::create(net, name, *graph, net->tflite)));
}

// findSession gives null for a name it does not find, and handleOf turns that into a null handle,
// just as for an unknown net.
XDNN_HOST_EXPORT xdnn_session_t xdnnNetGetSession(xdnn_net_t handle, const char* name) {
  Call call(kEntry_xdnnNetGetSession, handle, name);
  return handleFrom(call, call.state().net(handle), [&](Net& net) { return net.findSession(name); });
}

XDNN_HOST_EXPORT int xdnnNetReleaseSession(xdnn_net_t handle, xdnn_session_t sessionHandle) {
  Call call(kEntry_xdnnNetReleaseSession, handle, sessionHandle);
  if (call.failed()) return call.code();
  Net* net = call.state().net(handle);
  Session* session = call.state().session(sessionHandle);
  // The session must belong to the net that was passed: a session of net#2 given with net#1 is
  // refused and stays alive. Without this test removeSession would get a session that is not the
  // net's own.
  if (net == nullptr || session == nullptr || session->net() != net) return XDNN_ERR_INVALID_ARGUMENT;
  call.state().removeSession(*net, session);
  return XDNN_OK;
}

// The answer is a text, so an injected failure and an unknown handle both come back as null, with
// no code to tell them apart.
XDNN_HOST_EXPORT const char* xdnnNetGetInfoString(xdnn_net_t handle) {
  Call call(kEntry_xdnnNetGetInfoString, handle);
  if (call.failed()) return nullptr;
  Net* net = call.state().net(handle);
  return net == nullptr ? nullptr : net->describe();
}
