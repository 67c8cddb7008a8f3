// SPDX-License-Identifier: Apache-2.0
// Inference engines: everything one loaded model needs at run time.
//
// An engine owns the runtime's net and session, the model bytes when the
// model was read into allocator memory, the options set before setup, and
// the tensor map. Three kinds, chosen by the inference type, share the setup
// (init), the model loading and the release, and differ in their net
// options, their run and whether the model is unloaded once the session
// exists:
//   XDNNThreadsEngine   types 1, 2, 3, 4, 10, 12: thread count; upload, run, download
//   XDNNGpuEngine       type 5: GPU float16; upload, run, download; model stays loaded
//   XDNNExtendedEngine  types 6, 7, 8, 9, 11: full option sequence; LoRA,
//                       register and upload, run, deregister
//
// The destructor frees only the engine's own memory; runtime objects and
// allocator buffers are released by releaseTensors and releaseNet (the
// facade's deinit). One thread at a time; no locking.
#ifndef HUX_UTILS_XDNN_ENGINE_H
#define HUX_UTILS_XDNN_ENGINE_H

#include <cstdint>
#include <memory>
#include <string>

#include "hux/hux_debug.h"
#include "hux/xdnn_helper.h"
#include "platform/xdnn_runtime.h"
#include "utils/xdnn_tensor_map.h"

namespace hux {

class XDNNEngine {
 public:
  XDNNEngine() = default;
  virtual ~XDNNEngine() = default;
  XDNNEngine(const XDNNEngine&) = delete;
  XDNNEngine& operator=(const XDNNEngine&) = delete;

  // Applies this kind's net options.
  virtual int xdnnNetSet(const XDNNInitParam& param) = 0;
  // One inference over the bound buffers; allocates nothing but the LoRA
  // buffer of the extended engine.
  virtual int run() = 0;
  // From allocator memory (XDNN_LOAD_FROM_MEMORY with a pool allocator) or
  // from the path.
  virtual int loadModel(const XDNNInitParam& param, XDNNLoadType loadType);
  // Unloads the model from the net and gives the model bytes back.
  virtual int xdnnUnload();

  // Net, options, model, session, warm-up, tensor map. A failure leaves no
  // net and no session (and, after a failed map, empty lists and no
  // allocator). On an engine that is still set up the earlier setup is
  // released first.
  int init(const XDNNInitParam& param, MemAlloctor* alloctor, XDNNLoadType loadType);
  int initXDNN(const XDNNInitParam& param, XDNNLoadType loadType);
  // Cools down and releases the session, destroys the net, and gives back
  // model bytes still held. Always 0.
  int releaseNet();

  int initTensorMap(const XDNNInitParam& param) {
    return mTensorMap.initTensorMap(param, mSession, mMemAlloctor, mInferType);
  }
  int releaseTensors() { return mTensorMap.releaseTensors(); }

  MemAlloctor* mMemAlloctor = nullptr;  // the caller's, not owned
  int64_t mModelSize = 0;               // bytes in mModelData
  void* mModelData = nullptr;           // model bytes from mMemAlloctor
  xdnn_net_t mNet = nullptr;
  xdnn_session_t mSession = nullptr;
  XDNNTensorMap mTensorMap;             // the inputs and outputs of the model
  int32_t mDeadlineTime = 0;            // XDNN_INIT_DEADLINE_TIME
  bool mReduceUploadCount = false;      // XDNN_INIT_REDUCE_UPLOAD_COUNT
  bool mImportBufferForever = false;    // XDNN_INIT_IMPORT_BUFFER_FOREVER
  bool mContextCreateListAsync = false; // XDNN_INIT_CONTEXT_CREATE_LIST_ASYNC
  bool mMmapModel = false;              // XDNN_INIT_MMAP_MODEL
  uint32_t mGrowHeapSize = 0;           // XDNN_INIT_GROW_HEAP
  int32_t mModelIndex = -1;             // XDNN_INIT_MODEL_INDEX; negative: none
  std::string mLoraPath;                // XDNN_RUN_LORA_PATH
  int32_t mInferType = 0;               // inferType of the last setup

 protected:
  // Gives the model bytes back to the allocator, if any are held.
  void freeModelData();
  // The run of the threads and GPU engines: upload every input, run,
  // download every output.
  int uploadRunDownload();
};

class XDNNThreadsEngine : public XDNNEngine {
 public:
  int xdnnNetSet(const XDNNInitParam& param) override;
  int run() override;
};

class XDNNGpuEngine : public XDNNEngine {
 public:
  int xdnnNetSet(const XDNNInitParam& param) override;
  int run() override;
  // The GPU net keeps its model: nothing is unloaded, the bytes stay until
  // releaseNet.
  int xdnnUnload() override { return HUX_OK; }
};

class XDNNExtendedEngine : public XDNNEngine {
 public:
  int xdnnNetSet(const XDNNInitParam& param) override;
  int run() override;

  // Reads mLoraPath into a buffer and applies it to the session: HUX_ERR_FILE
  // when the file is empty, missing or not read whole, HUX_ERR_NO_MEMORY
  // without a buffer, else the runtime's code.
  int xdnnSessionApplyLora();
  // Registers share buffers (type 6) and uploads: inputs unless skipped,
  // outputs always.
  int xdnnTensorUploadRegister();
  int xdnnTensorDeregister();
};

// A new engine of the kind for `inferType`; null (after one error line) for
// a type outside 1 to 12.
std::unique_ptr<XDNNEngine> createEngine(int inferType);

}  // namespace hux

#endif  // HUX_UTILS_XDNN_ENGINE_H
