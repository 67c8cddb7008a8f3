// SPDX-License-Identifier: Apache-2.0
/*
 * The C interface of the inference runtime libxdnn.so, as this library uses it.
 *
 * The library never links the runtime: it opens "libxdnn.so" at run time and
 * resolves these 70 entry points by name, in the order of
 * XDNN_RUNTIME_ENTRIES at the end of this file. The prototypes
 * below are the contract between the library and every implementation of the
 * runtime, the host stand-in included; the library takes the function-pointer
 * types from them with decltype, so a change here is seen on both sides.
 *
 * Conventions of every entry:
 * - An int result is 0 on success; any other value is the runtime's code and
 *   is passed on unchanged by the library (the host runtime uses the negative
 *   XDNN_ERR_* values below, so they never collide with the library's
 *   HUX_ERR_* statuses, 2 to 18).
 * - A handle result is null on failure.
 * - Nets own their sessions; sessions own their session tensors (the tensors
 *   returned by xdnnSessionGet*Tensor*). Host tensors made by xdnnTensorCreate
 *   and xdnnTensorCreateIon belong to the caller until xdnnTensorDestroy.
 * - Shapes are NHWC: batch n, height h, width w, channel c.
 * - A runtime object is used by one thread at a time.
 *
 * Plain C so that any implementation language can include it.
 */
#ifndef HUX_PLATFORM_XDNN_RUNTIME_H
#define HUX_PLATFORM_XDNN_RUNTIME_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* File name the library opens. */
#define XDNN_RUNTIME_LIBRARY_NAME "libxdnn.so"

/* Opaque handles. */
typedef struct xdnn_net_s* xdnn_net_t;
typedef struct xdnn_session_s* xdnn_session_t;
typedef struct xdnn_tensor_s* xdnn_tensor_t;

/* Element type codes (xdnnTensorGetType, xdnnTensorCreate, xdnnTensorSetType).
 * 7 and 9 are session-side layouts of 32-bit floats; a host tensor sees them
 * as XDNN_TYPE_FLOAT32 and the library always creates host tensors with 8. */
enum {
  XDNN_TYPE_FLOAT16 = 1,
  XDNN_TYPE_UINT8 = 2,
  XDNN_TYPE_INT8 = 3,
  XDNN_TYPE_UINT16 = 4,
  XDNN_TYPE_INT16 = 5,
  XDNN_TYPE_INT32 = 6,
  XDNN_TYPE_FLOAT32_PACKED = 7,
  XDNN_TYPE_FLOAT32 = 8,
  XDNN_TYPE_FLOAT32_PADDED = 9
};

/* Tensor format codes (xdnnTensorGetFormat, xdnnTensorCreate). A session
 * tensor may report XDNN_FORMAT_UNSPECIFIED; the library creates its host
 * tensor with XDNN_FORMAT_NHWC then. */
enum {
  XDNN_FORMAT_UNSPECIFIED = 0,
  XDNN_FORMAT_NHWC = 1,
  XDNN_FORMAT_NCHW = 2
};

/* Codes of the host runtime (a device runtime may return others). */
enum {
  XDNN_OK = 0,
  XDNN_ERR_INVALID_ARGUMENT = -1, /* null handle, bad shape, size too small */
  XDNN_ERR_BAD_STATE = -2,        /* e.g. no model loaded, no buffer bound */
  XDNN_ERR_NO_MEMORY = -3,
  XDNN_ERR_BAD_MODEL = -4,        /* model or section bytes not understood */
  XDNN_ERR_IO = -5,               /* a model file could not be read or mapped */
  XDNN_ERR_UNSUPPORTED = -6       /* e.g. a type conversion the runtime lacks */
};

/* Inference types are 1 to 12; the runtime selects its back end from them
 * (xdnnNetSetInferenceType) and the library its engine, both by the kind
 * that xdnn_inference_kinds.h gives each type. */

/* ---- Platform ------------------------------------------------------------ */

/* Version text of the runtime; static storage, never null. */
const char* xdnnGetVersion(void);
/* 0 when the runtime is compatible with the version text `version`. */
int xdnnCheckVersion(const char* version);
/* Opens a platform context into *handle. `type` and `flag` are the runtime's
 * own and pass through the library unchanged. */
int xdnnPlatformInit(void** handle, int type, bool flag);
/* Closes a context made by xdnnPlatformInit. */
int xdnnPlatformUninit(void* handle);
/* Builds (or prepares) the GPU kernels; the library passes 7 or 8. */
int xdnnBuildOpenclKernels(int mode);

/* ---- Net ----------------------------------------------------------------- */

/* A new net with no model; null on failure. */
xdnn_net_t xdnnNetCreate(void);
/* Destroys the net, its sessions and their session tensors. */
int xdnnNetDestroy(xdnn_net_t net);
/* Whether the runtime allocates output memory itself. */
int xdnnNetSetAllocateOutput(xdnn_net_t net, bool allocate);
int xdnnNetSetInferenceType(xdnn_net_t net, int inferType);
int xdnnNetSetThreadsNum(xdnn_net_t net, int threads);
int xdnnNetSetGpuFloat16(xdnn_net_t net, bool enable);
int xdnnNetSetPowerMode(xdnn_net_t net, int mode);
int xdnnNetSetFrequencyHint(xdnn_net_t net, int hint);
/* Deadline of one run in milliseconds; 0 means none. */
int xdnnNetSetDeadlineTime(xdnn_net_t net, int deadline);
int xdnnNetSetReduceUploadCount(xdnn_net_t net, bool enable);
/* A buffer shared between runtime contexts and three integers that describe
 * it; all four are the caller's and pass through the library unchanged (it
 * hands over its three parameters in the order [1], [0], [2]). */
int xdnnNetSetRuntimeSharedBuffer(xdnn_net_t net, void* buffer, int param1, int param0,
                                  int param2);
int xdnnNetSetImportBufferForever(xdnn_net_t net, bool enable);
/* Optional entry. */
int xdnnNetSetContextCreateListAsync(xdnn_net_t net, bool enable);
/* Loads a model from `size` bytes at `data`. The runtime copies or parses
 * what it needs during the call: the caller may free the bytes after
 * xdnnNetUnloadModel. `flags` is 0 (no options). */
int xdnnNetLoadModelFromMemory(xdnn_net_t net, const void* data, int64_t size, int flags);
/* Loads a model from a file. */
int xdnnNetLoadModelFromPath(xdnn_net_t net, const char* path);
/* Drops the net's copy of the model; sessions made before keep working. */
int xdnnNetUnloadModel(xdnn_net_t net);
/* Creates a session named `name` (not null) on the loaded model; null on
 * failure. */
xdnn_session_t xdnnNetCreateSession(xdnn_net_t net, const char* name);
/* The session named `name`; null when there is none. */
xdnn_session_t xdnnNetGetSession(xdnn_net_t net, const char* name);
/* Releases a session and its session tensors. */
int xdnnNetReleaseSession(xdnn_net_t net, xdnn_session_t session);
/* A description of the loaded model, owned by the net; "None" or null when
 * there is nothing to say. */
const char* xdnnNetGetInfoString(xdnn_net_t net);

/* ---- Session ------------------------------------------------------------- */

/* A copy of `session` on the same net under the name `name`; released with
 * xdnnNetReleaseSession. Null on failure. */
xdnn_session_t xdnnSessionClone(xdnn_session_t session, const char* name);
int xdnnSessionWarmup(xdnn_session_t session);
int xdnnSessionCooldown(xdnn_session_t session);
/* One inference over the session tensors. */
int xdnnSessionRun(xdnn_session_t session);
/* Session tensors by name or position; null when there is none. */
xdnn_tensor_t xdnnSessionGetInputTensor(xdnn_session_t session, const char* name);
xdnn_tensor_t xdnnSessionGetInputTensorByIndex(xdnn_session_t session, int index);
xdnn_tensor_t xdnnSessionGetOutputTensor(xdnn_session_t session, const char* name);
xdnn_tensor_t xdnnSessionGetOutputTensorByIndex(xdnn_session_t session, int index);
/* Tensor counts into *count. */
int xdnnSessionGetNumInputs(xdnn_session_t session, int64_t* count);
int xdnnSessionGetNumOutputs(xdnn_session_t session, int64_t* count);

/* ---- Tensor -------------------------------------------------------------- */

/* A host tensor; with `alloc` the runtime gives it host memory of its size,
 * otherwise it has none until a Set*HostBuffer* call. Null on failure. */
xdnn_tensor_t xdnnTensorCreate(int n, int h, int w, int c, int format, int type, bool alloc);
/* A host tensor with runtime-made memory that carries a file descriptor. */
xdnn_tensor_t xdnnTensorCreateIon(int n, int h, int w, int c, int format, int type);
/* Destroys a host tensor and the memory the runtime made for it (never memory
 * that was attached by the caller). */
int xdnnTensorDestroy(xdnn_tensor_t tensor);
/* Copies (converting the element type) host -> session tensor. */
int xdnnTensorUpload(xdnn_tensor_t sessionTensor, xdnn_tensor_t hostTensor);
/* Copies (converting the element type) session -> host tensor. */
int xdnnTensorDownload(xdnn_tensor_t sessionTensor, xdnn_tensor_t hostTensor);
int xdnnTensorSetFormat(xdnn_tensor_t tensor, int format);
int xdnnTensorSetType(xdnn_tensor_t tensor, int type);
int xdnnTensorSetShape(xdnn_tensor_t tensor, int n, int h, int w, int c);
/* Recomputes dense strides from the shape. */
int xdnnTensorInferStride(xdnn_tensor_t tensor);
/* Attaches `size` caller bytes at `data`; the caller keeps ownership. */
int xdnnTensorSetHostBuffer(xdnn_tensor_t tensor, void* data, int size);
/* Attaches a share buffer: `size` bytes behind file descriptor `fd`, mapped
 * by the caller at `data`. The caller keeps ownership. */
int xdnnTensorSetHostBufferIon(xdnn_tensor_t tensor, void* data, int size, int fd);
/* Optional entry. Attaches `size` bytes that start `offset` bytes into the
 * share buffer behind `fd`; `data` is the CPU address of those same bytes
 * (already offset). The caller keeps ownership. */
int xdnnTensorSetOffsetedHostBuffer(xdnn_tensor_t tensor, void* data, int size, int fd,
                                    int offset);
/* CPU address of the tensor's bytes; null when it has none. */
void* xdnnTensorGetHostBuffer(xdnn_tensor_t tensor);
/* File descriptor behind the tensor's memory; -1 when it has none. */
int xdnnTensorGetIonDescriptor(xdnn_tensor_t tensor);
int xdnnTensorGetFormat(xdnn_tensor_t tensor);
int xdnnTensorGetType(xdnn_tensor_t tensor);
int xdnnTensorGetSizeInElements(xdnn_tensor_t tensor);
int xdnnTensorGetElementBytes(xdnn_tensor_t tensor);
int xdnnTensorGetSizeInBytes(xdnn_tensor_t tensor);
int xdnnTensorGetBatch(xdnn_tensor_t tensor);
int xdnnTensorGetChannel(xdnn_tensor_t tensor);
int xdnnTensorGetHeight(xdnn_tensor_t tensor);
int xdnnTensorGetWidth(xdnn_tensor_t tensor);
/* Strides in elements. */
int xdnnTensorGetBatchStride(xdnn_tensor_t tensor);
int xdnnTensorGetChannelStride(xdnn_tensor_t tensor);
int xdnnTensorGetHeightStride(xdnn_tensor_t tensor);
int xdnnTensorGetWidthStride(xdnn_tensor_t tensor);
/* Quantisation parameters of a tensor into *scale / *zeroPoint. */
int xdnnTensorGetScale(xdnn_tensor_t tensor, float* scale);
int xdnnTensorGetZeroPoint(xdnn_tensor_t tensor, int* zeroPoint);

/* ---- Optional tail ------------------------------------------------------- */

/* Lets the session tensor use the host tensor's share buffer directly until
 * xdnnTensorIonDeregister. */
int xdnnTensorIonRegister(xdnn_tensor_t sessionTensor, xdnn_tensor_t hostTensor);
int xdnnTensorIonDeregister(xdnn_tensor_t sessionTensor);
/* Grows the runtime's heap by `size` bytes. */
int xdnnNetSetGrowHeap(xdnn_net_t net, uint32_t size);
/* Applies a parameter section (e.g. a LoRA file) of `size` bytes to the
 * session. `section` selects the section in the bytes (0: the first) and
 * `flags` is 0; the library passes 0 for both. The runtime reads the bytes
 * during the call only. */
int xdnnSessionApplySection(xdnn_session_t session, const void* data, uint32_t size,
                            int section, int flags);
/* Selects one model of a multi-model file before loading. */
int xdnnNetSetModelIndex(xdnn_net_t net, int index);
/* Whether a model loaded from a path is mapped instead of read; `level` is
 * the runtime's tuning value (the library passes 100). */
int xdnnNetSetMmapModelFromPath(xdnn_net_t net, bool enable, int level);

/* X(name, required) for every entry, in load order; the optional ones
 * (false) may be missing from a runtime. */
#define XDNN_RUNTIME_ENTRIES(X)                \
  X(xdnnGetVersion, true)                     \
  X(xdnnCheckVersion, true)                   \
  X(xdnnPlatformInit, true)                   \
  X(xdnnPlatformUninit, true)                 \
  X(xdnnBuildOpenclKernels, true)             \
  X(xdnnNetCreate, true)                      \
  X(xdnnNetDestroy, true)                     \
  X(xdnnNetSetAllocateOutput, true)           \
  X(xdnnNetSetInferenceType, true)            \
  X(xdnnNetSetThreadsNum, true)               \
  X(xdnnNetSetGpuFloat16, true)               \
  X(xdnnNetSetPowerMode, true)                \
  X(xdnnNetSetFrequencyHint, true)            \
  X(xdnnNetSetDeadlineTime, true)             \
  X(xdnnNetSetReduceUploadCount, true)        \
  X(xdnnNetSetRuntimeSharedBuffer, true)      \
  X(xdnnNetSetImportBufferForever, true)      \
  X(xdnnNetSetContextCreateListAsync, false)  \
  X(xdnnNetLoadModelFromMemory, true)         \
  X(xdnnNetLoadModelFromPath, true)           \
  X(xdnnNetUnloadModel, true)                 \
  X(xdnnNetCreateSession, true)               \
  X(xdnnNetGetSession, true)                  \
  X(xdnnNetReleaseSession, true)              \
  X(xdnnNetGetInfoString, true)               \
  X(xdnnSessionClone, true)                   \
  X(xdnnSessionWarmup, true)                  \
  X(xdnnSessionCooldown, true)                \
  X(xdnnSessionRun, true)                     \
  X(xdnnSessionGetInputTensor, true)          \
  X(xdnnSessionGetInputTensorByIndex, true)   \
  X(xdnnSessionGetOutputTensor, true)         \
  X(xdnnSessionGetOutputTensorByIndex, true)  \
  X(xdnnSessionGetNumInputs, true)            \
  X(xdnnSessionGetNumOutputs, true)           \
  X(xdnnTensorCreate, true)                   \
  X(xdnnTensorCreateIon, true)                \
  X(xdnnTensorDestroy, true)                  \
  X(xdnnTensorUpload, true)                   \
  X(xdnnTensorDownload, true)                 \
  X(xdnnTensorSetFormat, true)                \
  X(xdnnTensorSetType, true)                  \
  X(xdnnTensorSetShape, true)                 \
  X(xdnnTensorInferStride, true)              \
  X(xdnnTensorSetHostBuffer, true)            \
  X(xdnnTensorSetHostBufferIon, true)         \
  X(xdnnTensorSetOffsetedHostBuffer, false)   \
  X(xdnnTensorGetHostBuffer, true)            \
  X(xdnnTensorGetIonDescriptor, true)         \
  X(xdnnTensorGetFormat, true)                \
  X(xdnnTensorGetType, true)                  \
  X(xdnnTensorGetSizeInElements, true)        \
  X(xdnnTensorGetElementBytes, true)          \
  X(xdnnTensorGetSizeInBytes, true)           \
  X(xdnnTensorGetBatch, true)                 \
  X(xdnnTensorGetChannel, true)               \
  X(xdnnTensorGetHeight, true)                \
  X(xdnnTensorGetWidth, true)                 \
  X(xdnnTensorGetBatchStride, true)           \
  X(xdnnTensorGetChannelStride, true)         \
  X(xdnnTensorGetHeightStride, true)          \
  X(xdnnTensorGetWidthStride, true)           \
  X(xdnnTensorGetScale, true)                 \
  X(xdnnTensorGetZeroPoint, true)             \
  X(xdnnTensorIonRegister, false)             \
  X(xdnnTensorIonDeregister, false)           \
  X(xdnnNetSetGrowHeap, false)                \
  X(xdnnSessionApplySection, false)           \
  X(xdnnNetSetModelIndex, false)              \
  X(xdnnNetSetMmapModelFromPath, false)

#ifdef __cplusplus
}
#endif

#endif /* HUX_PLATFORM_XDNN_RUNTIME_H */
