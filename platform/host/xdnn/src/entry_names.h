// Every entry point of the runtime, in the order the library resolves them.
// X(name) for each; the trailing optional ones are also marked in
// kOptionalEntries.
#ifndef XDNN_HOST_ENTRY_NAMES_H
#define XDNN_HOST_ENTRY_NAMES_H

#define XDNN_HOST_ENTRIES(X)            \
  X(xdnnGetVersion)                     \
  X(xdnnCheckVersion)                   \
  X(xdnnPlatformInit)                   \
  X(xdnnPlatformUninit)                 \
  X(xdnnBuildOpenclKernels)             \
  X(xdnnNetCreate)                      \
  X(xdnnNetDestroy)                     \
  X(xdnnNetSetAllocateOutput)           \
  X(xdnnNetSetInferenceType)            \
  X(xdnnNetSetThreadsNum)               \
  X(xdnnNetSetGpuFloat16)               \
  X(xdnnNetSetPowerMode)                \
  X(xdnnNetSetFrequencyHint)            \
  X(xdnnNetSetDeadlineTime)             \
  X(xdnnNetSetReduceUploadCount)        \
  X(xdnnNetSetRuntimeSharedBuffer)      \
  X(xdnnNetSetImportBufferForever)      \
  X(xdnnNetSetContextCreateListAsync)   \
  X(xdnnNetLoadModelFromMemory)         \
  X(xdnnNetLoadModelFromPath)           \
  X(xdnnNetUnloadModel)                 \
  X(xdnnNetCreateSession)               \
  X(xdnnNetGetSession)                  \
  X(xdnnNetReleaseSession)              \
  X(xdnnNetGetInfoString)               \
  X(xdnnSessionClone)                   \
  X(xdnnSessionWarmup)                  \
  X(xdnnSessionCooldown)                \
  X(xdnnSessionRun)                     \
  X(xdnnSessionGetInputTensor)          \
  X(xdnnSessionGetInputTensorByIndex)   \
  X(xdnnSessionGetOutputTensor)         \
  X(xdnnSessionGetOutputTensorByIndex)  \
  X(xdnnSessionGetNumInputs)            \
  X(xdnnSessionGetNumOutputs)           \
  X(xdnnTensorCreate)                   \
  X(xdnnTensorCreateIon)                \
  X(xdnnTensorDestroy)                  \
  X(xdnnTensorUpload)                   \
  X(xdnnTensorDownload)                 \
  X(xdnnTensorSetFormat)                \
  X(xdnnTensorSetType)                  \
  X(xdnnTensorSetShape)                 \
  X(xdnnTensorInferStride)              \
  X(xdnnTensorSetHostBuffer)            \
  X(xdnnTensorSetHostBufferIon)         \
  X(xdnnTensorSetOffsetedHostBuffer)    \
  X(xdnnTensorGetHostBuffer)            \
  X(xdnnTensorGetIonDescriptor)         \
  X(xdnnTensorGetFormat)                \
  X(xdnnTensorGetType)                  \
  X(xdnnTensorGetSizeInElements)        \
  X(xdnnTensorGetElementBytes)          \
  X(xdnnTensorGetSizeInBytes)           \
  X(xdnnTensorGetBatch)                 \
  X(xdnnTensorGetChannel)               \
  X(xdnnTensorGetHeight)                \
  X(xdnnTensorGetWidth)                 \
  X(xdnnTensorGetBatchStride)           \
  X(xdnnTensorGetChannelStride)         \
  X(xdnnTensorGetHeightStride)          \
  X(xdnnTensorGetWidthStride)           \
  X(xdnnTensorGetScale)                 \
  X(xdnnTensorGetZeroPoint)             \
  X(xdnnTensorIonRegister)              \
  X(xdnnTensorIonDeregister)            \
  X(xdnnNetSetGrowHeap)                 \
  X(xdnnSessionApplySection)            \
  X(xdnnNetSetModelIndex)               \
  X(xdnnNetSetMmapModelFromPath)

namespace xdnn_host {

enum EntryId : int {
#define XDNN_HOST_ENTRY_ID(name) kEntry_##name,
  XDNN_HOST_ENTRIES(XDNN_HOST_ENTRY_ID)
#undef XDNN_HOST_ENTRY_ID
  kEntryCount
};

static_assert(kEntryCount == 70, "the runtime has 70 entry points");

// Name of an entry, for the call log and failure injection.
const char* entryName(EntryId id);
// The entry called `name`, or kEntryCount when there is none.
EntryId entryByName(const char* name);

}  // namespace xdnn_host

#endif  // XDNN_HOST_ENTRY_NAMES_H
