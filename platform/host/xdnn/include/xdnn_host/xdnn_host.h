// SPDX-License-Identifier: Apache-2.0
// Test hooks of the host inference runtime stand-in (libxdnn.so).
//
// These functions exist only in the host stand-in. A test reaches them by
// linking the stand-in's target, or with dlopen("libxdnn.so",
// RTLD_NOW | RTLD_NOLOAD) and dlsym once the library under test opened it.
// Every hook is thread-safe: the stand-in serialises all its entry points
// and hooks behind one lock. The entry points themselves, their type,
// format and result codes are those of src/platform/xdnn_runtime.h.
//
// At process exit (or when the stand-in is unloaded), with
// XAMO_STANDIN_REPORT=1 in the environment, one line goes to stderr:
//   libxdnn.so: live nets N sessions N tensors N
#ifndef XDNN_HOST_XDNN_HOST_H
#define XDNN_HOST_XDNN_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

// Call log. Every call of an xdnn* entry point appends one record
// `name(arg, ...)`: handles as net#N, session#N or tensor#N (object ids,
// counted per kind from 1), null pointers as null, other pointers as ptr,
// strings in double quotes, integers and bools in decimal, floats with %g;
// for example `xdnnNetSetThreadsNum(net#1, 4)`. Platform contexts show as
// platform#N; a pointer to an object that no longer exists shows as ptr. A
// call is recorded also when it fails or an injected failure answers it.
//
// xdnn_host_reset_log empties the log; when no net, session or tensor is
// alive it also restarts every object numbering at 1, so a scenario that
// starts clean always sees net#1, session#1, tensor#1.
void xdnn_host_reset_log(void);

// Switches recording on (the default) or off, for benchmarks that call the
// runtime millions of times: with the log off an entry point allocates
// nothing. The log keeps the latest 4096 records: a long run drops the
// oldest, so its memory stays flat.
void xdnn_host_set_call_log(int enabled);

// Number of records in the log (at most 4096).
int xdnn_host_call_count(void);

// Record `index` (0 = oldest kept), or null when out of range. The text
// stays valid until the next xdnn_host_reset_log, or until 4096 later calls
// have pushed the record out of the log.
const char* xdnn_host_call(int index);

// Failure injection. From now on the entry named `entry` (for example
// "xdnnSessionRun") returns `code` without doing anything, or null when it
// returns a handle or a text, until cleared. A code of 0 clears that entry.
// Several entries may fail at once.
void xdnn_host_fail(const char* entry, int code);

// Clears every injected failure.
void xdnn_host_fail_clear(void);

// Objects alive now: nets, sessions (they die with their net), and tensors
// made by xdnnTensorCreate / xdnnTensorCreateIon (a session's own tensors go
// with the session and are not counted).
int xdnn_host_live_nets(void);
int xdnn_host_live_sessions(void);
int xdnn_host_live_tensors(void);

// The back end a TFLite session runs on: "XNNPACK" or "Arm NN <backend>"
// (for example "Arm NN CpuRef"); null for a session of the runtime's own
// model format or a handle that is no session. The text lives as long as
// the session.
const char* xdnn_host_session_backend(const void* session);

#ifdef __cplusplus
}
#endif

#endif  // XDNN_HOST_XDNN_HOST_H
