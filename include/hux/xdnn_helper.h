// SPDX-License-Identifier: Apache-2.0
// Neural-network inference on the platform runtime (libxdnn.so).
//
// XDNNHelper takes a model from its file (or from allocator memory) to a
// ready session, binds the caller's input and output buffers to the model's
// tensors, runs inference and releases everything again. The runtime is
// opened by file name on first use; when it is missing every operation that
// needs it fails with HUX_ERR_UNSUPPORTED after one error line, and the library
// still loads.
//
// Results: HUX_OK on success, otherwise a status of hux_debug.h (HUX_ERR_CHECK
// bad argument or nothing found for a key, HUX_ERR_UNSUPPORTED,
// HUX_ERR_NO_MEMORY, HUX_ERR_NOT_READY, HUX_ERR_FILE) or the runtime's own
// code passed on unchanged. Every failure writes one error line first.
//
// Threads: one XDNNHelper is used by one thread at a time (no locking). The
// static operations may be called from any thread.
#ifndef HUX_XDNN_HELPER_H
#define HUX_XDNN_HELPER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hux/hux_export.h"

namespace hux {

class MemAlloctor;
class XDNNEngine;

// How the model bytes reach the runtime. Any value other than
// XDNN_LOAD_FROM_MEMORY loads from the path.
enum XDNNLoadType : int {
  XDNN_LOAD_FROM_PATH = 0,    // the runtime reads the model file itself
  XDNN_LOAD_FROM_MEMORY = 1,  // the file is read into allocator share-buffer memory
};

// Selects the model's inputs (0) or outputs (every other value).
enum XDNNBuffType : int {
  XDNN_BUFF_INPUT = 0,
  XDNN_BUFF_OUTPUT = 1,
};

// Keys of setInitParam; each names the type its value points to.
constexpr int XDNN_INIT_DEADLINE_TIME = 0x101;              // int32
constexpr int XDNN_INIT_REDUCE_UPLOAD_COUNT = 0x102;        // one byte, as bool
constexpr int XDNN_INIT_IMPORT_BUFFER_FOREVER = 0x103;      // one byte, as bool
constexpr int XDNN_INIT_CONTEXT_CREATE_LIST_ASYNC = 0x104;  // one byte, as bool
constexpr int XDNN_INIT_GROW_HEAP = 0x105;                  // uint32, bytes
constexpr int XDNN_INIT_MODEL_INDEX = 0x106;                // int32; negative: none
constexpr int XDNN_INIT_MMAP_MODEL = 0x107;                 // one byte, as bool
// Key of setRunParam: a NUL-terminated LoRA file path (null: none).
constexpr int XDNN_RUN_LORA_PATH = 0x201;
// Keys of setBuffParam, each a one-byte bool.
constexpr int XDNN_BUFF_SKIP_UPLOAD = 0x101;
constexpr int XDNN_BUFF_ION_REGISTER = 0x102;

// One model input or output as the caller configures it.
struct XDNNNodeCfg {
  std::string nodeName;  // empty: the tensor is found by its position
  bool alloc = false;    // the tensor gets its memory when it is created
  int32_t memType = 0;   // 1: a share buffer with a file descriptor; else plain
};

// What init needs to know about the model. Read during init only, never kept.
struct XDNNInitParam {
  std::string modelPath;  // must not be empty
  std::string sessName;   // empty: "DEFAULT_SESS_NAME"
  int32_t inferType = 0;  // 1 to 12: selects the engine and goes to the runtime
  std::vector<XDNNNodeCfg> iNodeCfgs;  // one per model input, in order; not empty
  std::vector<XDNNNodeCfg> oNodeCfgs;  // one per model output, in order; not empty
  int32_t threadsNum = 0;     // threads engine (types 1, 2, 3, 4, 10, 12)
  int32_t gpuFloat16 = 0;     // GPU engine (type 5): non-zero switches float16 on
  int32_t frequencyHint = 0;  // extended engine (types 6, 7, 8, 9, 11)
  int32_t powerMode = 0;      // extended engine
  int32_t sharedBufferParams[3] = {0, 0, 0};  // extended engine, passed through
  void* sharedBuffer = nullptr;               // extended engine, passed through
};

// A tensor's buffer as exchanged with the caller (a plain value).
struct XDNNBuff {
  int32_t shape_nhwc[4] = {0, 0, 0, 0};  // batch, height, width, channel
  int32_t type = 0;       // element type code of the runtime
  int32_t size = 0;       // bytes
  int32_t fd = 0;         // share-buffer file descriptor; 0 or less: plain buffer
  int32_t offset = 0;     // byte offset of the data within the share buffer
  void* data = nullptr;   // CPU address of the data
  float scale = 0.0f;     // quantisation scale of the model tensor
  int32_t zeroPoint = 0;  // quantisation zero point of the model tensor
};

class HUX_EXPORT XDNNHelper {
 public:
  // No engine yet: init creates it from the record's inference type.
  XDNNHelper();
  // Creates the engine for `inferType` now, so that setInitParam can be used
  // before init. An unknown type leaves no engine (one error line).
  explicit XDNNHelper(int inferType);
  // Deletes the engine. Runtime objects are not released: call deinit first.
  ~XDNNHelper();
  XDNNHelper(const XDNNHelper&) = delete;
  XDNNHelper& operator=(const XDNNHelper&) = delete;

  // Sets the model up: net, options, model, session, warm-up, tensor map.
  // HUX_ERR_CHECK for an empty modelPath or node list (before anything else),
  // HUX_ERR_NOT_READY when no engine can be made for param.inferType, else the
  // engine's result. An existing engine keeps its kind; param.inferType still
  // goes to the runtime.
  // With XDNN_LOAD_FROM_MEMORY and an allocator that has a memory pool, the
  // model file is read into a share buffer of `memAlloctor`; the allocator
  // also serves tensor and LoRA buffers and must outlive deinit. Calling init
  // again without deinit first releases the earlier setup.
  int init(const XDNNInitParam& param);
  int init(const XDNNInitParam& param, MemAlloctor* memAlloctor, XDNNLoadType loadType);

  // Stores one option read at the next init (see the XDNN_INIT_* keys;
  // `value` points to a value of the key's type and is read once).
  // HUX_ERR_NOT_READY without an engine, HUX_ERR_CHECK for a null value,
  // HUX_ERR_UNSUPPORTED for an unknown key.
  int setInitParam(int key, void* value);
  // XDNN_RUN_LORA_PATH: the LoRA file applied before every run (extended
  // engine); a null or empty path clears it. HUX_ERR_NOT_READY without an
  // engine, HUX_ERR_UNSUPPORTED for an unknown key.
  int setRunParam(int key, void* value);
  // Sets a per-tensor flag (XDNN_BUFF_* keys, `value` points to one byte).
  // The tensor is addressed by node name, by position `index`, or both (the
  // first entry matching either wins; index -1 and a null or empty name match
  // nothing). HUX_ERR_NOT_READY without an engine or with neither a name nor
  // an index >= 0, HUX_ERR_CHECK for a null value or no such tensor,
  // HUX_ERR_UNSUPPORTED for an unknown key.
  int setBuffParam(int key, void* value, XDNNBuffType buffType, int index, const char* nodeName);
  // Binds the caller's buffer (plain when buff.fd < 1, a share buffer
  // otherwise, with buff.offset when >= 1) to the addressed tensor. The buffer
  // stays the caller's: it is never freed here. HUX_ERR_NOT_READY as above or
  // when the tensor got its memory at creation, HUX_ERR_CHECK for no such
  // tensor, HUX_ERR_UNSUPPORTED when an offset share buffer is not supported by
  // the runtime, else the runtime's code.
  int setBuff(XDNNBuff& buff, XDNNBuffType buffType, int index, const char* nodeName);
  // Copies the addressed tensor's buffer record into `buff`.
  // HUX_ERR_NOT_READY, HUX_ERR_CHECK as above.
  int getBuff(XDNNBuff& buff, XDNNBuffType buffType, int index, const char* nodeName);
  // One inference over the bound buffers. Allocates nothing (except the LoRA
  // buffer while a LoRA path is set). HUX_ERR_NOT_READY without an engine, and
  // after one error line without a session (before init, after deinit or
  // after a failed init), when the runtime is not called at all.
  int run();
  // Releases tensors, session and net and forgets the allocator; the engine
  // and its options stay for a later init. HUX_ERR_NOT_READY without an engine,
  // else HUX_OK.
  int deinit();

  // Pass straight through to the runtime; HUX_ERR_CHECK for a null handle,
  // HUX_ERR_UNSUPPORTED when the runtime is missing.
  static int platformInit(void** handle, int type, bool flag);
  static int platformUninit(void* handle);
  // Passes 7 to the runtime for true and 8 for false.
  static int buildOpenclKernels(bool flag);

 private:
  std::unique_ptr<XDNNEngine> mImpl;
};

}  // namespace hux

#endif  // HUX_XDNN_HELPER_H
