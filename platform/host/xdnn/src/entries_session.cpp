// SPDX-License-Identifier: Apache-2.0
// Session entry points: clone, warm-up, run, and the session's tensors.
#include "entries_common.h"

using namespace xdnn_host;

// Each entry point builds a Call from its entry id and arguments, looks the handle up in the state
// that Call gives access to, and lets a small lambda work on the Session it finds. Integer results
// go through onObject and tensor handles through handleFrom, so both helpers receive the Call
// along with the looked-up pointer. Cloning is written out by hand because it needs the session's
// net as well: the copy joins the same net, under a name that net does not yet use.
XDNN_HOST_EXPORT xdnn_session_t xdnnSessionClone(xdnn_session_t handle, const char* name) {
  Call call(kEntry_xdnnSessionClone, handle, name);
  if (call.failed()) return nullptr;
  Session* session = call.state().session(handle);
  // The null test on name must come before name[0] is read. An empty name is refused just like a
  // missing one.
  if (session == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  Net& net = *session->net();
  // Names are unique within one net, so a taken name yields nullptr and no clone is made.
  if (net.findSession(name) != nullptr) return nullptr;
  return handleOf(call.state().addSession(net, session->clone(name)));
}

// Warming up only sets a flag, so repeating it changes nothing; xdnnSessionCooldown clears the
// same flag.
XDNN_HOST_EXPORT int xdnnSessionWarmup(xdnn_session_t handle) {
  Call call(kEntry_xdnnSessionWarmup, handle);
  return onObject(call, call.state().session(handle), [](Session& session) {
    session.warm = true;
    return XDNN_OK;
  });
}

XDNN_HOST_EXPORT int xdnnSessionCooldown(xdnn_session_t handle) {
  Call call(kEntry_xdnnSessionCooldown, handle);
  return onObject(call, call.state().session(handle), [](Session& session) {
    session.warm = false;
    return XDNN_OK;
  });
}

XDNN_HOST_EXPORT int xdnnSessionRun(xdnn_session_t handle) {
  Call call(kEntry_xdnnSessionRun, handle);
  return onObject(call, call.state().session(handle), [](Session& session) { return session.run(); });
}

XDNN_HOST_EXPORT xdnn_tensor_t xdnnSessionGetInputTensor(xdnn_session_t handle, const char* name) {
  Call call(kEntry_xdnnSessionGetInputTensor, handle, name);
  return handleFrom(call, call.state().session(handle), [&](Session& session) { return session.findInput(name); });
}

XDNN_HOST_EXPORT xdnn_tensor_t xdnnSessionGetInputTensorByIndex(xdnn_session_t handle, int index) {
  Call call(kEntry_xdnnSessionGetInputTensorByIndex, handle, index);
  // The index goes to the session as given, with no range test at this level.
  return handleFrom(call, call.state().session(handle), [&](Session& session) { return session.input(index); });
}

XDNN_HOST_EXPORT xdnn_tensor_t xdnnSessionGetOutputTensor(xdnn_session_t handle, const char* name) {
  Call call(kEntry_xdnnSessionGetOutputTensor, handle, name);
  return handleFrom(call, call.state().session(handle), [&](Session& session) { return session.findOutput(name); });
}

XDNN_HOST_EXPORT xdnn_tensor_t xdnnSessionGetOutputTensorByIndex(xdnn_session_t handle, int index) {
  Call call(kEntry_xdnnSessionGetOutputTensorByIndex, handle, index);
  return handleFrom(call, call.state().session(handle), [&](Session& session) { return session.output(index); });
}

XDNN_HOST_EXPORT int xdnnSessionGetNumInputs(xdnn_session_t handle, int64_t* count) {
  Call call(kEntry_xdnnSessionGetNumInputs, handle, count);
  return onObject(call, call.state().session(handle), [&](Session& session) {
    // A null count is reported only once the handle has led to a session, and nothing is written
    // in that case.
    if (count == nullptr) return XDNN_ERR_INVALID_ARGUMENT;
    *count = static_cast<int64_t>(session.inputCount());
    return XDNN_OK;
  });
}

XDNN_HOST_EXPORT int xdnnSessionGetNumOutputs(xdnn_session_t handle, int64_t* count) {
  Call call(kEntry_xdnnSessionGetNumOutputs, handle, count);
  return onObject(call, call.state().session(handle), [&](Session& session) {
    if (count == nullptr) return XDNN_ERR_INVALID_ARGUMENT;
    *count = static_cast<int64_t>(session.outputCount());
    return XDNN_OK;
  });
}
