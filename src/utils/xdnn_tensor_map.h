// SPDX-License-Identifier: Apache-2.0
// The tensor map of an inference engine: one entry per model input and
// output, tying the session's tensor to a host tensor that carries the
// caller's (or the engine's) buffer.
//
// The map is built once per engine setup from the caller's node
// configurations, looked up by key when buffers and flags are set, walked in
// place by the engine's run, and released at deinit. It needs three values of
// its owner, given at initTensorMap: the session, the allocator (may be null)
// and the inference type. No locking: the owner serialises all calls.
#ifndef HUX_UTILS_XDNN_TENSOR_MAP_H
#define HUX_UTILS_XDNN_TENSOR_MAP_H

#include <cstdint>
#include <string>
#include <vector>

#include "hux/xdnn_helper.h"
#include "platform/xdnn_runtime.h"

namespace hux {

// Addresses an entry by position, by configured node name, or both; the first
// entry that matches either wins. Index -1 and the empty name match nothing.
struct TensorKey {
  int32_t index = -1;
  std::string name;
};

// One model tensor.
struct TensorData {
  bool alloced = false;      // the host tensor got its memory at creation: setBuff refused
  bool skipUpload = false;   // XDNN_BUFF_SKIP_UPLOAD
  bool ionRegister = false;  // XDNN_BUFF_ION_REGISTER
  int32_t memType = 0;       // 1: share buffer with a file descriptor; else plain
  xdnn_tensor_t sessionTensor = nullptr;  // owned by the session
  xdnn_tensor_t hostTensor = nullptr;     // owned by the map; destroyed at release
  XDNNBuff buff;                          // the host tensor's buffer
  // The allocator buffer the map took for this tensor at creation, given back
  // at release whatever happened to the tensor since (a later setBuff
  // replaces the tensor's memory, not the map's ownership). Null otherwise.
  void* ownedBuffer = nullptr;
};

struct TensorEntry {
  TensorKey key;
  TensorData data;
};

// The element type code a host tensor gets: fixed per inference type for 1,
// 2, 3, 4, 5, 10 and 12, otherwise the runtime's `runtimeType` with 7 and 9
// read as 8.
int tensorTypeCode(int inferType, bool isInput, int runtimeType);

class XDNNTensorMap {
 public:
  XDNNTensorMap() = default;
  XDNNTensorMap(const XDNNTensorMap&) = delete;
  XDNNTensorMap& operator=(const XDNNTensorMap&) = delete;

  // Builds both lists from the node configurations. HUX_ERR_CHECK when the
  // model has more inputs or outputs than configurations, HUX_ERR_NOT_MADE
  // when an entry cannot be made (the entries made so far stay until
  // releaseTensors).
  int initTensorMap(const XDNNInitParam& param, xdnn_session_t session, MemAlloctor* alloctor,
                    int inferType);
  // Builds one record: HUX_ERR_NOT_MADE without a session tensor,
  // HUX_ERR_NO_MEMORY without a host tensor or its memory.
  int initTensorData(const XDNNNodeCfg& cfg, const std::string& name, int index, bool isInput,
                     TensorData& td);
  // The first entry of the selected list that matches `key`; null for none,
  // after the error line. Every lookup also writes a verbose line.
  TensorData* lookupTensor(const TensorKey& key, XDNNBuffType buffType);
  // XDNN_BUFF_SKIP_UPLOAD / XDNN_BUFF_ION_REGISTER from the byte at `value`
  // (not null). HUX_ERR_CHECK for no entry, HUX_ERR_UNSUPPORTED for another
  // key.
  int setBuffParam(int key, const void* value, const TensorKey& tensorKey, XDNNBuffType buffType);
  // Attaches the caller's buffer. HUX_ERR_CHECK for no entry,
  // HUX_ERR_NOT_READY when the tensor got its memory at creation,
  // HUX_ERR_UNSUPPORTED for an offset share buffer without the runtime's
  // entry, else the runtime's code (the record then stays as it was).
  int setBuff(const XDNNBuff& buff, const TensorKey& tensorKey, XDNNBuffType buffType);
  // Copies the entry's buffer record. HUX_ERR_CHECK for no entry.
  int getBuff(XDNNBuff& out, const TensorKey& tensorKey, XDNNBuffType buffType);
  // Releases every record, empties both lists and forgets the owner's
  // values. Always HUX_OK.
  int releaseTensors();
  // Gives back the map's buffer, destroys the host tensor, clears the record.
  void releaseTensorData(TensorData& td);

  const std::vector<TensorEntry>& inputs() const { return mInputs; }
  const std::vector<TensorEntry>& outputs() const { return mOutputs; }

 private:
  // Creates the host tensor by the first creation case that applies.
  int createHostTensor(const XDNNNodeCfg& cfg, int n, int h, int w, int c, int format, int type,
                       TensorData& td);

  xdnn_session_t mSession = nullptr;
  MemAlloctor* mMemAlloctor = nullptr;
  int mInferType = 0;
  std::vector<TensorEntry> mInputs;
  std::vector<TensorEntry> mOutputs;
};

}  // namespace hux

#endif  // HUX_UTILS_XDNN_TENSOR_MAP_H
