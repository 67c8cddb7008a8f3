// SPDX-License-Identifier: Apache-2.0
// The three engine kinds: their net options and their runs, and the factory
// that picks one by inference type.
#include <cstdlib>
#include <new>

#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "hux/hux_memory.h"
#include "utils/xdnn_engine.h"
#include "internal/xdnn_symbols.h"
#include "platform/xdnn_inference_kinds.h"

namespace hux {

// Chooses an engine object by inference kind and gives each kind its net options and its run.
// Control arrives from initXDNN, which calls xdnnNetSet once the net exists and before the model
// is loaded, and later from the facade's run. The threads and GPU kinds set one option each and
// share uploadRunDownload; the extended kind sets a sequence of them, partly from members that
// must be filled before init, and runs the session between registering and deregistering tensors.
// In the factory a failed allocation ends in a null pointer just as an unknown type does, so
// callers need one check.
std::unique_ptr<XDNNEngine> createEngine(int inferType) {
  XDNNEngine* engine = nullptr;
  switch (xdnnInferenceKind(inferType)) {
    case XDNN_KIND_THREADS:
      engine = new (std::nothrow) XDNNThreadsEngine();
      break;
    case XDNN_KIND_GPU:
      engine = new (std::nothrow) XDNNGpuEngine();
      break;
    case XDNN_KIND_EXTENDED:
      engine = new (std::nothrow) XDNNExtendedEngine();
      break;
    case XDNN_KIND_UNKNOWN:
      HUX_LOG(HUX_PRIO_ERROR, "Unknown inference type %d", inferType);
      return nullptr;
  }
  if (engine == nullptr) HUX_LOG(HUX_PRIO_ERROR, "Out of memory!");
  return std::unique_ptr<XDNNEngine>(engine);
}

// ---- threads engine ----

int XDNNThreadsEngine::xdnnNetSet(const XDNNInitParam& param) {
  // A non-zero code goes back to initXDNN, which stops before loading the model; init then
  // destroys the net.
  int r = XDNNSymbols::intance()->xdnnNetSetThreadsNum(mNet, param.threadsNum);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetThreadsNum failed! modelPath %s inferType %d ret %d",
            param.modelPath.c_str(), param.inferType, r);
  }
  return r;
}

int XDNNThreadsEngine::run() { return uploadRunDownload(); }

// ---- GPU engine ----

int XDNNGpuEngine::xdnnNetSet(const XDNNInitParam& param) {
  // The integer becomes a flag: 0 turns float16 off, and any other value, such as 2, turns it on.
  int r = XDNNSymbols::intance()->xdnnNetSetGpuFloat16(mNet, param.gpuFloat16 != 0);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetGpuFloat16 failed! inferType %d ret %d", param.inferType,
            r);
  }
  return r;
}

int XDNNGpuEngine::run() { return uploadRunDownload(); }

// ---- extended engine ----

int XDNNExtendedEngine::xdnnNetSet(const XDNNInitParam& param) {
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  // The options are applied one by one to the new net, and the first failure ends the sequence,
  // the frequency hint excepted.
  int r = xdnn->xdnnNetSetAllocateOutput(mNet, false);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetAllocateOutput failed! ret %d", r);
    return r;
  }
  // The array is not passed in index order: element 1 goes first, then 0, then 2. With {10, 20,
  // 30} the runtime receives 20, 10, 30.
  r = xdnn->xdnnNetSetRuntimeSharedBuffer(mNet, param.sharedBuffer, param.sharedBufferParams[1],
                                          param.sharedBufferParams[0],
                                          param.sharedBufferParams[2]);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetRuntimeSharedBuffer failed! ret %d", r);
    return r;
  }
  r = xdnn->xdnnNetSetPowerMode(mNet, param.powerMode);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetPowerMode failed! ret %d", r);
    return r;
  }
  // A hint the runtime cannot take does not stop the setup.
  r = xdnn->xdnnNetSetFrequencyHint(mNet, param.frequencyHint);
  // Only logged: the next call overwrites r, so the hint's code never reaches the caller.
  if (r != 0) HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetFrequencyHint failed! ret %d", r);
  // This value and the member options below are stored by setInitParam and read here, so a change
  // made after init waits for the next init.
  r = xdnn->xdnnNetSetDeadlineTime(mNet, mDeadlineTime);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetDeadlineTime failed! ret %d", r);
    return r;
  }
  r = xdnn->xdnnNetSetReduceUploadCount(mNet, mReduceUploadCount);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetReduceUploadCount failed! ret %d", r);
    return r;
  }
  r = xdnn->xdnnNetSetImportBufferForever(mNet, mImportBufferForever);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetImportBufferForever failed! ret %d", r);
    return r;
  }
  // The default of -1 leaves the index unset, while 0 is a real index and is passed on. The
  // pointer test skips the option when the runtime lacks this entry.
  if (mModelIndex >= 0 && xdnn->xdnnNetSetModelIndex != nullptr) {
    r = xdnn->xdnnNetSetModelIndex(mNet, mModelIndex);
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetModelIndex failed! ret %d", r);
      return r;
    }
  }
  // Unlike the model index, this flag is sent even at its default of false, provided the entry
  // exists.
  if (xdnn->xdnnNetSetContextCreateListAsync != nullptr) {
    r = xdnn->xdnnNetSetContextCreateListAsync(mNet, mContextCreateListAsync);
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetContextCreateListAsync failed! ret %d", r);
      return r;
    }
  }
  // mInferType is already that of the current setup, because initXDNN stores it before calling
  // this method. For type 6 the flag is sent whether it is true or false.
  if (xdnn->xdnnNetSetMmapModelFromPath != nullptr && mInferType == 6) {
    HUX_LOG(HUX_PRIO_INFO, "xdnnNetSetMmapModelFromPath: %d", mMmapModel ? 1 : 0);
    r = xdnn->xdnnNetSetMmapModelFromPath(mNet, mMmapModel, 100);
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetMmapModelFromPath failed! ret %d", r);
      return r;
    }
  }
  // A size of 0 means that no heap option was set, and the call is skipped.
  if (xdnn->xdnnNetSetGrowHeap != nullptr && mGrowHeapSize != 0 && mInferType == 6) {
    HUX_LOG(HUX_PRIO_INFO, "xdnnNetSetGrowHeap size: %u", mGrowHeapSize);
    r = xdnn->xdnnNetSetGrowHeap(mNet, mGrowHeapSize);
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetGrowHeap failed! ret %d", r);
      return r;
    }
  }
  return HUX_OK;
}

int XDNNExtendedEngine::run() {
  const XDNNSymbols* xdnn = usableXdnnRuntime();
  if (xdnn == nullptr) return HUX_ERR_UNSUPPORTED;
  // While mLoraPath is set, the file is read and applied again on each run, ahead of the uploads.
  // Clearing the path stops that.
  if (!mLoraPath.empty() && xdnn->xdnnSessionApplySection != nullptr) {
    int r = xdnnSessionApplyLora();
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR, "xdnnSessionApplyLora failed! ret %d", r);
      return r;
    }
  }
  int r = xdnnTensorUploadRegister();
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnTensorUploadRegister failed! ret %d", r);
    return r;
  }
  r = xdnn->xdnnSessionRun(mSession);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnSessionRun failed! ret %d", r);
    return r;
  }
  // The counterpart of the registration above: it visits the same lists after the session run has
  // finished with the tensors.
  r = xdnnTensorDeregister();
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnTensorDeregister failed! ret %d", r);
    return r;
  }
  return HUX_OK;
}

int XDNNExtendedEngine::xdnnSessionApplyLora() {
  const char* loraPath = mLoraPath.c_str();
  long size = FileOps::size(mLoraPath);
  // Stops before the allocation, so a zero or negative size never reaches malloc or the read.
  if (size < 1) {
    HUX_LOG(HUX_PRIO_ERROR, "%s size error, size=%ld", loraPath, size);
    return HUX_ERR_FILE;
  }
  // The choice between the allocator and the C heap is repeated at the release below; the two
  // tests must stay the same, or the buffer would go back to the wrong owner.
  void* buffer = mMemAlloctor != nullptr ? mMemAlloctor->malloc(size) : std::malloc(size);
  if (buffer == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "Out of memory!");
    return HUX_ERR_NO_MEMORY;
  }
  int r = 0;
  if (FileOps::read(mLoraPath, buffer, size) == size) {
    r = XDNNSymbols::intance()->xdnnSessionApplySection(mSession, buffer,
                                                         static_cast<uint32_t>(size), 0, 0);
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR, "xdnnSessionApplySection failed! loraPath %s ret %d", loraPath, r);
    }
  } else {
    HUX_LOG(HUX_PRIO_ERROR, "file read failed! modelPath %s ret %d", loraPath, HUX_ERR_FILE);
    r = HUX_ERR_FILE;
  }
  // Reached after success, a failed read and a failed apply alike, so the buffer never outlives
  // this call.
  if (mMemAlloctor != nullptr) {
    mMemAlloctor->free(buffer);
  } else {
    std::free(buffer);
  }
  // A LoRA that was not applied stops the run: its output would be wrong.
  return r;
}

int XDNNExtendedEngine::xdnnTensorUploadRegister() {
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  // Decided once for both lists. When false, nothing is registered and the lambda only uploads.
  bool ion = mInferType == 6 && xdnn->xdnnTensorIonRegister != nullptr;
  auto registerAndUpload = [&](const TensorEntry& entry, bool upload) {
    const TensorData& td = entry.data;
    // All three conditions must hold: an entry with ionRegister set but memType 0 is not
    // registered, yet it can still be uploaded. Registration precedes the upload of the same
    // tensor.
    if (ion && td.ionRegister && td.memType == 1) {
      int r = xdnn->xdnnTensorIonRegister(td.sessionTensor, td.hostTensor);
      if (r != 0) {
        HUX_LOG(HUX_PRIO_ERROR, "xdnnTensorIonRegister failed! ret:%d", r);
        return r;
      }
    }
    if (upload) {
      int r = xdnn->xdnnTensorUpload(td.sessionTensor, td.hostTensor);
      if (r != 0) {
        HUX_LOG(HUX_PRIO_ERROR, "xdnnTensorUpload failed! name %s ret %d",
                entry.key.name.c_str(), r);
        return r;
      }
    }
    return HUX_OK;
  };
  for (const TensorEntry& entry : mTensorMap.inputs()) {
    // skipUpload suppresses the upload alone: a type 6 input with ionRegister set and memType 1 is
    // still registered.
    int r = registerAndUpload(entry, !entry.data.skipUpload);
    if (r != HUX_OK) return r;
  }
  for (const TensorEntry& entry : mTensorMap.outputs()) {
    // Outputs pass true, so their skipUpload flag has no effect here.
    int r = registerAndUpload(entry, true);
    if (r != HUX_OK) return r;
  }
  return HUX_OK;
}

int XDNNExtendedEngine::xdnnTensorDeregister() {
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  // The same type test as for registration, so other types have nothing to undo.
  if (mInferType != 6 || xdnn->xdnnTensorIonDeregister == nullptr) return HUX_OK;
  // Iterates over pointers to the two lists, which avoids copying their entries.
  for (const auto* list : {&mTensorMap.inputs(), &mTensorMap.outputs()}) {
    for (const TensorEntry& entry : *list) {
      const TensorData& td = entry.data;
      // Must match the condition in xdnnTensorUploadRegister; otherwise a registered tensor would
      // be left out, or one never registered would be deregistered.
      if (!td.ionRegister || td.memType != 1) continue;
      int r = xdnn->xdnnTensorIonDeregister(td.sessionTensor);
      if (r != 0) {
        HUX_LOG(HUX_PRIO_ERROR, "xdnnTensorIonDeregister ret:%d", r);
        return r;
      }
    }
  }
  return HUX_OK;
}

}  // namespace hux
