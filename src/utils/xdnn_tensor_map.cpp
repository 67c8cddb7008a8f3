// SPDX-License-Identifier: Apache-2.0
// Building, addressing, binding and releasing the tensor entries of a model.
#include "utils/xdnn_tensor_map.h"

#include <cstring>

#include "hux/hux_debug.h"
#include "hux/hux_memory.h"
#include "internal/alloctor_pool.h"
#include "internal/xdnn_symbols.h"

namespace hux {

// Builds one record per model input and output, each pairing the session's tensor with a host
// tensor, and later binds, reports and releases the buffers behind them. initTensorMap comes
// first: it stores the session, the allocator and the inference type that the creation steps read
// back from the members. Setters and getters then reach a record through lookupTensor, and
// releaseTensors closes the cycle by forgetting the stored values. The runtime's entry table is
// called through without a validity test, so the caller must have found it usable beforehand.
int tensorTypeCode(int inferType, bool isInput, int runtimeType) {
  switch (inferType) {
    case 1:
    case 2:
    case 5:
    case 12:
      return XDNN_TYPE_FLOAT32;
    case 3:
      return XDNN_TYPE_UINT8;
    case 4:
    case 10:
      // Here the direction decides: for type 4 an input becomes XDNN_TYPE_UINT8 and an output
      // XDNN_TYPE_FLOAT16, whatever runtimeType says.
      return isInput ? XDNN_TYPE_UINT8 : XDNN_TYPE_FLOAT16;
    default:
      // The float32 layouts of the session side are plain float32 on the host.
      if (runtimeType == XDNN_TYPE_FLOAT32_PACKED || runtimeType == XDNN_TYPE_FLOAT32_PADDED) {
        return XDNN_TYPE_FLOAT32;
      }
      return runtimeType;
  }
}

// The owner's values are stored before anything else because initTensorData and createHostTensor
// take them from the members, not as parameters.
int XDNNTensorMap::initTensorMap(const XDNNInitParam& param, xdnn_session_t session,
                                 MemAlloctor* alloctor, int inferType) {
  mSession = session;
  mMemAlloctor = alloctor;
  mInferType = inferType;
  const XDNNSymbols* xdnn = XDNNSymbols::intance();

  int32_t iConfigNum = static_cast<int32_t>(param.iNodeCfgs.size());
  int32_t oConfigNum = static_cast<int32_t>(param.oNodeCfgs.size());
  int64_t iTensorNum = 0;
  int64_t oTensorNum = 0;
  xdnn->xdnnSessionGetNumInputs(mSession, &iTensorNum);
  xdnn->xdnnSessionGetNumOutputs(mSession, &oTensorNum);
  // Fewer tensors than configurations is accepted: with 3 configurations and 2 inputs the loop
  // reads cfgs[0] and cfgs[1] and ignores the third. More tensors would make it index past the end
  // of the vector.
  if (iTensorNum > iConfigNum || oTensorNum > oConfigNum) {
    HUX_LOG(HUX_PRIO_ERROR,
            "tensor num not match! iConfigNum %d iTensorNum %ld oConfigNum %d oTensorNum %ld",
            iConfigNum, static_cast<long>(iTensorNum), oConfigNum, static_cast<long>(oTensorNum));
    return HUX_ERR_CHECK;
  }

  // Holds references, so the one loop below fills mInputs and mOutputs themselves and not copies
  // of them.
  struct Side {
    const std::vector<XDNNNodeCfg>& cfgs;
    int64_t count;
    bool isInput;
    std::vector<TensorEntry>& list;
  };
  Side sides[] = {{param.iNodeCfgs, iTensorNum, true, mInputs},
                  {param.oNodeCfgs, oTensorNum, false, mOutputs}};
  for (Side& side : sides) {
    // Reserved up front: records keep their addresses once the map is built.
    side.list.reserve(side.count > 0 ? static_cast<size_t>(side.count) : 0);
    for (int32_t i = 0; i < side.count; ++i) {
      const XDNNNodeCfg& cfg = side.cfgs[i];
      TensorEntry entry;
      entry.key.index = i;
      entry.key.name = cfg.nodeName;
      int r = initTensorData(cfg, entry.key.name, i, side.isInput, entry.data);
      if (r != 0) {
        HUX_LOG(HUX_PRIO_ERROR, "initTensorData failed! tensorKey{%d, %s} ret %d", i,
                entry.key.name.c_str(), r);
        // The local entry can be dropped without a release: createHostTensor gives back whatever
        // it took before it reports a failure, and initTensorData has no failing step after it.
        return HUX_ERR_NOT_MADE;
      }
      side.list.push_back(std::move(entry));
      HUX_LOG(HUX_PRIO_VERBOSE, "nodeName %s index %d td %p", side.list.back().key.name.c_str(), i,
              static_cast<void*>(&side.list.back().data));
    }
  }
  return HUX_OK;
}

// A configured name takes precedence, and the index selects the session tensor only when the name
// is empty. Shape, type, scale and zero point come from the session tensor, while size, address
// and descriptor come from the new host tensor.
int XDNNTensorMap::initTensorData(const XDNNNodeCfg& cfg, const std::string& name, int index,
                                  bool isInput, TensorData& td) {
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  xdnn_tensor_t sessionTensor = nullptr;
  if (name.empty()) {
    sessionTensor = isInput ? xdnn->xdnnSessionGetInputTensorByIndex(mSession, index)
                            : xdnn->xdnnSessionGetOutputTensorByIndex(mSession, index);
  } else {
    sessionTensor = isInput ? xdnn->xdnnSessionGetInputTensor(mSession, name.c_str())
                            : xdnn->xdnnSessionGetOutputTensor(mSession, name.c_str());
  }
  if (sessionTensor == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR,
            "xdnnSessionGetTensor failed! isInputTensor %d name.empty %d name %s idx %d",
            isInput ? 1 : 0, name.empty() ? 1 : 0, name.c_str(), index);
    return HUX_ERR_NOT_MADE;
  }

  int n = xdnn->xdnnTensorGetBatch(sessionTensor);
  int h = xdnn->xdnnTensorGetHeight(sessionTensor);
  int w = xdnn->xdnnTensorGetWidth(sessionTensor);
  int c = xdnn->xdnnTensorGetChannel(sessionTensor);
  int format = xdnn->xdnnTensorGetFormat(sessionTensor);
  // The host tensor needs a definite layout, so an unspecified one is taken as NHWC.
  if (format == XDNN_FORMAT_UNSPECIFIED) format = XDNN_FORMAT_NHWC;
  int type = tensorTypeCode(mInferType, isInput, xdnn->xdnnTensorGetType(sessionTensor));

  td.buff.offset = 0;  // a pool buffer of the engine's own may set it
  int r = createHostTensor(cfg, n, h, w, c, format, type, td);
  if (r != 0) return r;

  xdnn_tensor_t hostTensor = td.hostTensor;
  // This repeats the configured flag and says nothing about a pool buffer: a record with alloc
  // false that was given one still accepts setBuff.
  td.alloced = cfg.alloc;
  td.skipUpload = false;
  td.ionRegister = false;
  td.memType = cfg.memType;
  td.sessionTensor = sessionTensor;
  td.buff.shape_nhwc[0] = n;
  td.buff.shape_nhwc[1] = h;
  td.buff.shape_nhwc[2] = w;
  td.buff.shape_nhwc[3] = c;
  td.buff.type = type;
  // These three are asked of the host tensor, since it is the one whose memory was arranged above;
  // they must follow createHostTensor.
  td.buff.size = xdnn->xdnnTensorGetSizeInBytes(hostTensor);
  td.buff.data = xdnn->xdnnTensorGetHostBuffer(hostTensor);
  td.buff.fd = xdnn->xdnnTensorGetIonDescriptor(hostTensor);
  xdnn->xdnnTensorGetScale(sessionTensor, &td.buff.scale);
  xdnn->xdnnTensorGetZeroPoint(sessionTensor, &td.buff.zeroPoint);
  return HUX_OK;
}

// Tries a share buffer from the allocator's pool, then ion memory made by the runtime, then a
// plain tensor. The pool case does not look at cfg.alloc, so with memType 1 a present pool wins
// over the runtime's own ion memory. td is written only on success.
int XDNNTensorMap::createHostTensor(const XDNNNodeCfg& cfg, int n, int h, int w, int c,
                                    int format, int type, TensorData& td) {
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  xdnn_tensor_t hostTensor = nullptr;
  if (cfg.memType == 1 && mMemAlloctor != nullptr && internal::hasPool(*mMemAlloctor)) {
    // The engine provides a share buffer from the caller's pool.
    hostTensor = xdnn->xdnnTensorCreate(n, h, w, c, format, type, false);
    if (hostTensor == nullptr) {
      HUX_LOG(HUX_PRIO_ERROR, "createTensor failed!");
      return HUX_ERR_NO_MEMORY;
    }
    // The tensor was created without memory first, so that the runtime itself can state how many
    // bytes to request from the pool.
    int bytes = xdnn->xdnnTensorGetSizeInBytes(hostTensor);
    int fd = 0;
    void* data = nullptr;
    int offset = 0;
    void* buffer = mMemAlloctor->malloc(bytes, fd, &data, offset);
    if (buffer == nullptr) {
      HUX_LOG(HUX_PRIO_ERROR, "memAlloctor->malloc failed! memAlloctor %p dataSize %d",
              static_cast<void*>(mMemAlloctor), bytes);
      // hostTensor is not in td yet, so no later release would reach it and it has to be destroyed
      // here.
      xdnn->xdnnTensorDestroy(hostTensor);
      return HUX_ERR_NO_MEMORY;
    }
    int r;
    if (offset == 0) {
      r = xdnn->xdnnTensorSetHostBufferIon(hostTensor, buffer, bytes, fd);
    } else if (xdnn->xdnnTensorSetOffsetedHostBuffer != nullptr) {
      // Bound at offset 0 the runtime would map other bytes than the buffer's.
      r = xdnn->xdnnTensorSetOffsetedHostBuffer(hostTensor, buffer, bytes, fd, offset);
    } else {
      HUX_LOG(HUX_PRIO_ERROR, "share buffer at offset %d needs xdnnTensorSetOffsetedHostBuffer!",
              offset);
      // Same order as in releaseTensorData: the tensor goes before the buffer it may refer to.
      xdnn->xdnnTensorDestroy(hostTensor);
      mMemAlloctor->free(buffer);
      return HUX_ERR_UNSUPPORTED;
    }
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR, "%s failed! ret %d",
              offset == 0 ? "xdnnTensorSetHostBufferIon" : "xdnnTensorSetOffsetedHostBuffer", r);
      xdnn->xdnnTensorDestroy(hostTensor);
      mMemAlloctor->free(buffer);
      return HUX_ERR_NO_MEMORY;
    }
    // Ownership is recorded only once the binding has succeeded. Up to here the failure paths free
    // the buffer themselves; from here on releaseTensorData does it.
    td.ownedBuffer = buffer;
    td.buff.offset = offset;
  } else if (cfg.alloc && cfg.memType == 1) {
    hostTensor = xdnn->xdnnTensorCreateIon(n, h, w, c, format, type);
  } else {
    // Also reached for memType 1 when alloc is false and there is no pool; the tensor then waits
    // for setBuff to bring its memory.
    hostTensor = xdnn->xdnnTensorCreate(n, h, w, c, format, type, cfg.alloc);
  }
  // Covers the two runtime-made cases; the pool case has already returned if its tensor was null.
  if (hostTensor == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "createTensor failed!");
    return HUX_ERR_NO_MEMORY;
  }
  td.hostTensor = hostTensor;
  return HUX_OK;
}

// Scans in index order and stops at the first match. Name and index are alternatives: the key {2,
// "a"} returns entry 0 if that one is named "a", even though entry 2 exists. A buffType other than
// XDNN_BUFF_INPUT selects the outputs. The result points into the list, so it must not be kept
// past releaseTensors.
TensorData* XDNNTensorMap::lookupTensor(const TensorKey& key, XDNNBuffType buffType) {
  std::vector<TensorEntry>& list = buffType == XDNN_BUFF_INPUT ? mInputs : mOutputs;
  TensorData* td = nullptr;
  for (TensorEntry& entry : list) {
    // std::string equality compares the lengths before the bytes.
    bool byName = !key.name.empty() && key.name == entry.key.name;
    bool byIndex = key.index != -1 && key.index == entry.key.index;
    if (byName || byIndex) {
      td = &entry.data;
      break;
    }
  }
  HUX_LOG(HUX_PRIO_VERBOSE, "nodeName %s index %d td %p", key.name.c_str(), key.index,
          static_cast<void*>(td));
  if (td == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "cannot find tensorData for name %s buffType %d", key.name.c_str(),
            static_cast<int>(buffType));
  }
  return td;
}

int XDNNTensorMap::setBuffParam(int key, const void* value, const TensorKey& tensorKey,
                                XDNNBuffType buffType) {
  TensorData* td = lookupTensor(tensorKey, buffType);
  if (td == nullptr) return HUX_ERR_CHECK;
  // Only the first byte counts, and 2 sets the flag just as 1 does. It is read before the key is
  // examined, so value must be readable even for an unsupported key.
  bool flag = *static_cast<const unsigned char*>(value) != 0;
  switch (key) {
    case XDNN_BUFF_SKIP_UPLOAD:
      td->skipUpload = flag;
      return HUX_OK;
    case XDNN_BUFF_ION_REGISTER:
      td->ionRegister = flag;
      return HUX_OK;
    default:
      HUX_LOG(HUX_PRIO_ERROR, "unsupported key 0x%x", static_cast<unsigned>(key));
      return HUX_ERR_UNSUPPORTED;
  }
}

// Sets the shape, infers the stride and then binds the memory, leaving at the first failure. The
// binding call depends on fd and offset: fd 0 is plain memory, fd 5 with offset 0 is a share
// buffer, and fd 5 with offset 4096 needs the offset entry.
int XDNNTensorMap::setBuff(const XDNNBuff& buff, const TensorKey& tensorKey,
                           XDNNBuffType buffType) {
  TensorData* td = lookupTensor(tensorKey, buffType);
  if (td == nullptr) return HUX_ERR_CHECK;
  if (td->alloced) {
    HUX_LOG(HUX_PRIO_ERROR, "cannot setBuff since data tensor already alloced!");
    return HUX_ERR_NOT_READY;
  }
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  const char* nodeName = tensorKey.name.c_str();
  const int32_t* shape = buff.shape_nhwc;
  int r = xdnn->xdnnTensorSetShape(td->hostTensor, shape[0], shape[1], shape[2], shape[3]);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR,
            "xdnnTensorSetShape failed! nodeName %s buff.shape_nhwc %d %d %d %d ret %d", nodeName,
            shape[0], shape[1], shape[2], shape[3], r);
    return r;
  }
  // Has to follow xdnnTensorSetShape, because the stride is worked out from the shape just set.
  r = xdnn->xdnnTensorInferStride(td->hostTensor);
  if (r != 0) {
    HUX_LOG(HUX_PRIO_ERROR,
            "xdnnTensorInferStride failed! nodeName %s buff.shape_nhwc %d %d %d %d ret %d",
            nodeName, shape[0], shape[1], shape[2], shape[3], r);
    return r;
  }
  // A descriptor of 0 counts as none, just like a negative one, and buff.offset is then not looked
  // at.
  if (buff.fd < 1) {
    r = xdnn->xdnnTensorSetHostBuffer(td->hostTensor, buff.data, buff.size);
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR,
              "xdnnTensorSetHostBuffer failed! nodeName %s buff.data %p buff.size %d ret %d",
              nodeName, buff.data, buff.size, r);
      return r;
    }
  } else if (buff.offset < 1) {
    r = xdnn->xdnnTensorSetHostBufferIon(td->hostTensor, buff.data, buff.size, buff.fd);
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR,
              "xdnnTensorSetHostBufferIon failed! nodeName %s buff.data %p buff.size %d buff.fd %d "
              "ret %d",
              nodeName, buff.data, buff.size, buff.fd, r);
      return r;
    }
  } else {
    if (xdnn->xdnnTensorSetOffsetedHostBuffer == nullptr) {
      HUX_LOG(HUX_PRIO_ERROR, "xdnnTensorSetOffsetedHostBuffer load failed!");
      return HUX_ERR_UNSUPPORTED;
    }
    r = xdnn->xdnnTensorSetOffsetedHostBuffer(td->hostTensor, buff.data, buff.size, buff.fd,
                                              buff.offset);
    if (r != 0) {
      HUX_LOG(HUX_PRIO_ERROR,
              "xdnnTensorSetOffsetedHostBuffer failed! nodeName %s buff.data %p buff.size %d "
              "buff.fd %d buff.offset %d ret %d",
              nodeName, buff.data, buff.size, buff.fd, buff.offset, r);
      return r;
    }
  }
  td->alloced = false;
  // Uses the same limit as the branches above: fd 7 gives 1, while fd 0 or -1 gives 0.
  td->memType = buff.fd > 0 ? 1 : 0;
  // Takes over the caller's record whole, including type, scale and zeroPoint, so a later getBuff
  // returns what was passed here and no longer what the session reported.
  td->buff = buff;
  return HUX_OK;
}

// Copies the buffer's address, not the bytes behind it, and leaves out untouched when no entry
// matches.
int XDNNTensorMap::getBuff(XDNNBuff& out, const TensorKey& tensorKey, XDNNBuffType buffType) {
  TensorData* td = lookupTensor(tensorKey, buffType);
  if (td == nullptr) return HUX_ERR_CHECK;
  out = td->buff;
  return HUX_OK;
}

// The records go before the members are reset, because releaseTensorData frees pool buffers
// through mMemAlloctor. A second call finds empty lists and changes nothing.
int XDNNTensorMap::releaseTensors() {
  for (TensorEntry& entry : mInputs) releaseTensorData(entry.data);
  for (TensorEntry& entry : mOutputs) releaseTensorData(entry.data);
  mInputs.clear();
  mOutputs.clear();
  mSession = nullptr;
  mMemAlloctor = nullptr;
  mInferType = 0;
  return HUX_OK;
}

void XDNNTensorMap::releaseTensorData(TensorData& td) {
  // The host tensor goes first, so the runtime never holds a buffer that was
  // already given back. Only the map's own buffer is freed: memory the
  // runtime made goes with its tensor, and memory bound by setBuff stays the
  // caller's.
  if (td.hostTensor != nullptr) XDNNSymbols::intance()->xdnnTensorDestroy(td.hostTensor);
  if (td.ownedBuffer != nullptr && mMemAlloctor != nullptr) mMemAlloctor->free(td.ownedBuffer);
  // Resetting to the defaults nulls both pointers, so releasing the same record again does
  // nothing.
  td = TensorData();
}

}  // namespace hux
