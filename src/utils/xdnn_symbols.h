// The process-wide table of the inference runtime's entry points.
//
// Built on first use (thread-safe one-time initialisation of a function-local
// static) by opening libxdnn.so and resolving the 70 entries by name, in the
// order below; read-only afterwards, so any thread may call through it. The
// library is closed at process exit.
//
// The table is usable when isValid(): the library opened and every required
// entry resolved. Optional entries may still be null and are tested before
// every call; in an invalid table every entry is null.
#ifndef HUX_XDNN_SYMBOLS_H
#define HUX_XDNN_SYMBOLS_H

#include "utils/xdnn_runtime_api.h"

namespace hux {

// X(name, required) for every entry, in load order.
#define HUX_XDNN_ENTRIES(X)                   \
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

class XDNNSymbols {
 public:
  // The table, built on the first call; never null.
  static const XDNNSymbols* intance();

  // The library is open and every required entry is there.
  bool isValid() const { return mLibrary != nullptr; }

  XDNNSymbols(const XDNNSymbols&) = delete;
  XDNNSymbols& operator=(const XDNNSymbols&) = delete;

  // One field per entry, named like it and typed from its prototype.
#define HUX_XDNN_FIELD(name, required) decltype(&::name) name = nullptr;
  HUX_XDNN_ENTRIES(HUX_XDNN_FIELD)
#undef HUX_XDNN_FIELD

 private:
  XDNNSymbols();
  ~XDNNSymbols();

  void* mLibrary = nullptr;
};

// Number of entries in the table.
constexpr int XDNN_ENTRY_COUNT = 0
#define HUX_XDNN_COUNT(name, required) +1
    HUX_XDNN_ENTRIES(HUX_XDNN_COUNT)
#undef HUX_XDNN_COUNT
    ;

}  // namespace hux

#endif  // HUX_XDNN_SYMBOLS_H
