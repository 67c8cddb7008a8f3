// SPDX-License-Identifier: Apache-2.0
// Engine setup, model loading and release, shared by every engine kind.
#include "utils/xdnn_engine.h"

#include <cstring>
#include <exception>

#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "hux/hux_memory.h"
#include "internal/xdnn_symbols.h"

namespace hux {

// Takes one model from its file to a warmed-up session and back, for whichever engine kind the
// derived class supplies. init runs initXDNN and then initTensorMap; initXDNN creates the net,
// applies the kind's xdnnNetSet, loads the model, creates and warms the session, then calls
// xdnnUnload. These steps share mNet, mSession, mModelData and mMemAlloctor, and a step that fails
// returns its code at once and leaves the cleanup to init. uploadRunDownload needs the session and
// the tensor map, so it belongs after a successful init.
int XDNNEngine::init(const XDNNInitParam& param, MemAlloctor* alloctor, XDNNLoadType loadType) {
  if (mNet != nullptr || !mTensorMap.inputs().empty() || !mTensorMap.outputs().empty()) {
    // A second setup would otherwise lose the first one's runtime objects.
    HUX_LOG(HUX_PRIO_WARN, "init without deinit: releasing the earlier setup first");
    // Both releases come before mMemAlloctor is overwritten below: model bytes still held must go
    // back to the allocator that supplied them.
    releaseTensors();
    releaseNet();
  }
  mMemAlloctor = alloctor;
  int r = initXDNN(param, loadType);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "initXDNN failed! ret %d", r);
    // initTensorMap has not run yet, so only the net, the session and the model bytes can need
    // releasing.
    releaseNet();
    return r;
  }
  try {
    // An exception is turned into a status here so that it takes the same release path below as an
    // ordinary error code.
    r = initTensorMap(param);
  } catch (const std::exception& e) {
    HUX_LOG(HUX_PRIO_ERROR, "initTensorMap exception: %s", e.what());
    r = HUX_ERR_NO_MEMORY;
  }
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "initTensorMap failed! ret %d", r);
    releaseTensors();
    releaseNet();
    // Cleared last, because freeModelData, called from releaseNet, returns early without an
    // allocator and would leave the model bytes held.
    mMemAlloctor = nullptr;
    return r;
  }
  return HUX_OK;
}

int XDNNEngine::initXDNN(const XDNNInitParam& param, XDNNLoadType loadType) {
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  const char* modelPath = param.modelPath.c_str();
  if (!xdnn->isValid()) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnn runtime is not available! modelPath %s inferType %d", modelPath,
            param.inferType);
    return HUX_ERR_UNSUPPORTED;
  }
  const char* version = xdnn->xdnnGetVersion();
  HUX_LOG(HUX_PRIO_INFO, "xdnn version: %s", version != nullptr ? version : "");
  mInferType = param.inferType;

  mNet = xdnn->xdnnNetCreate();
  if (mNet == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetCreate failed! modelPath %s inferType %d", modelPath,
            param.inferType);
    return HUX_ERR_NOT_MADE;
  }
  int r = xdnn->xdnnNetSetInferenceType(mNet, param.inferType);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSetInferenceType failed! modelPath %s inferType %d ret %d",
            modelPath, param.inferType, r);
    return r;
  }
  r = xdnnNetSet(param);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetSet failed! modelPath %s inferType %d ret %d", modelPath,
            param.inferType, r);
    return r;
  }
  r = loadModel(param, loadType);
  if (r != 0) {
    // One wording whichever way the model came in.
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetLoadModelFromPath failed! modelPath %s inferType %d ret %d",
            modelPath, param.inferType, r);
    return r;
  }
  const char* info = xdnn->xdnnNetGetInfoString(mNet);
  if (info != nullptr && strcmp(info, "None") != 0) {
    HUX_LOG(HUX_PRIO_INFO, "%s: %s", modelPath, info);
  }
  const char* sessName = param.sessName.empty() ? "DEFAULT_SESS_NAME" : param.sessName.c_str();
  mSession = xdnn->xdnnNetCreateSession(mNet, sessName);
  if (mSession == nullptr) {
    // The runtime answers a refused session with a null handle and no code
    // (its reason goes to its own log): the line carries the code init
    // returns, as every other step's line does, never a 0 that reads as
    // success.
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetCreateSession failed! modelPath %s inferType %d ret %d",
            modelPath, param.inferType, HUX_ERR_NOT_MADE);
    return HUX_ERR_NOT_MADE;
  }
  r = xdnn->xdnnSessionWarmup(mSession);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnSessionWarmup failed! modelPath %s inferType %d ret %d",
            modelPath, param.inferType, r);
    return r;
  }
  r = xdnnUnload();
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnUnload failed! modelPath %s inferType %d ret %d", modelPath,
            param.inferType, r);
    return r;
  }
  return HUX_OK;
}

int XDNNEngine::loadModel(const XDNNInitParam& param, XDNNLoadType loadType) {
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  const char* modelPath = param.modelPath.c_str();
  if (loadType == XDNN_LOAD_FROM_MEMORY && mMemAlloctor != nullptr) {
    mModelSize = FileOps::size(param.modelPath);
    // fd, data and offset are used for the log line only; the file is read into the pointer that
    // malloc returns.
    int fd = 0;
    void* data = nullptr;
    int offset = 0;
    mModelData = mMemAlloctor->malloc(mModelSize, fd, &data, offset);
    HUX_LOG(HUX_PRIO_DEBUG, "mModelData %p fd %d offset %d data %p", mModelData, fd, offset, data);
    if (mModelData != nullptr) {
      // A short read counts as a failure: 900 bytes out of 1000 give HUX_ERR_FILE. The buffer
      // stays in mModelData, and init's releaseNet gives it back.
      if (FileOps::read(param.modelPath, mModelData, mModelSize) != mModelSize) {
        HUX_LOG(HUX_PRIO_ERROR, "file read failed! modelPath %s ret %d", modelPath, HUX_ERR_FILE);
        return HUX_ERR_FILE;
      }
      int r = xdnn->xdnnNetLoadModelFromMemory(mNet, mModelData, mModelSize, 0);
      if (r != 0) {
        HUX_LOG(HUX_PRIO_ERROR, "xdnnNetLoadModelFromMemory failed! modelPath %s ret %d",
                modelPath, r);
      }
      // The bytes stay held after a successful load too, until xdnnUnload or, for the GPU engine,
      // releaseNet frees them.
      return r;
    }
    // No share buffer (no pool behind the allocator): the runtime reads the file.
    mModelSize = 0;
  }
  // Reached for a path load, without an allocator, or when the allocator returned null.
  int r = xdnn->xdnnNetLoadModelFromPath(mNet, modelPath);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnNetLoadModelFromPath failed! modelPath %s ret %d", modelPath, r);
  }
  return r;
}

int XDNNEngine::xdnnUnload() {
  int r = XDNNSymbols::intance()->xdnnNetUnloadModel(mNet);
  if (r != 0) HUX_LOG(HUX_PRIO_ERROR, "xdnnNetUnloadModel failed! ret %d", r);
  // Follows the unload call so that the net is told to drop the model before its memory goes back.
  // After a path load it does nothing.
  freeModelData();
  return r;
}

void XDNNEngine::freeModelData() {
  // The null test allows repeated calls: releaseNet calls this again after xdnnUnload has already
  // freed the bytes.
  if (mMemAlloctor == nullptr || mModelData == nullptr) return;
  HUX_LOG(HUX_PRIO_DEBUG, "free mModelData %p", mModelData);
  mMemAlloctor->free(mModelData);
  mModelSize = 0;
  mModelData = nullptr;
}

int XDNNEngine::releaseNet() {
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  // The session goes first because releasing it takes a net that still exists. Resetting both
  // pointers makes a second releaseNet skip these calls.
  if (mSession != nullptr) {
    xdnn->xdnnSessionCooldown(mSession);
    xdnn->xdnnNetReleaseSession(mNet, mSession);
    mSession = nullptr;
  }
  if (mNet != nullptr) {
    xdnn->xdnnNetDestroy(mNet);
    mNet = nullptr;
  }
  // Model bytes still held (the GPU engine's, or those of a setup that
  // failed before the model was unloaded) are no longer referenced.
  freeModelData();
  return HUX_OK;
}

int XDNNEngine::uploadRunDownload() {
  const XDNNSymbols* xdnn = usableXdnnRuntime();
  if (xdnn == nullptr) return HUX_ERR_UNSUPPORTED;
  for (const TensorEntry& entry : mTensorMap.inputs()) {
    int r = xdnn->xdnnTensorUpload(entry.data.sessionTensor, entry.data.hostTensor);
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR, "xdnnTensorUpload failed! name %s ret %d", entry.key.name.c_str(), r);
      return r;
    }
  }
  int r = xdnn->xdnnSessionRun(mSession);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR, "xdnnSessionRun failed! ret %d", r);
    return r;
  }
  // Outputs are fetched only after a successful run; a failure partway leaves the earlier outputs
  // already downloaded.
  for (const TensorEntry& entry : mTensorMap.outputs()) {
    r = xdnn->xdnnTensorDownload(entry.data.sessionTensor, entry.data.hostTensor);
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR, "xdnnTensorDownload failed! name %s ret %d", entry.key.name.c_str(),
              r);
      return r;
    }
  }
  return HUX_OK;
}

}  // namespace hux
