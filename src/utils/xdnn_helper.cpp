// SPDX-License-Identifier: Apache-2.0
// XDNNHelper: argument checks and option storage in front of one engine.
#include "hux/xdnn_helper.h"

#include <cstring>
#include <exception>

#include "hux/hux_debug.h"
#include "utils/xdnn_engine.h"
#include "internal/xdnn_symbols.h"

namespace hux {

namespace {

// Values behind the void* of the option setters may be unaligned.
template <typename T>
T readValue(const void* value) {
  // memcpy has no alignment requirement, unlike a read through a cast pointer. It takes sizeof(T)
  // bytes, so the 32-bit options need four readable bytes behind the pointer.
  T result;
  memcpy(&result, value, sizeof(result));
  return result;
}

// Looks at the first byte only. On a little-endian machine an int of 1 reads as true, but an int
// of 256, whose first byte is 0, reads as false.
bool readFlag(const void* value) { return *static_cast<const unsigned char*>(value) != 0; }

// The tensor addressed by name when `nodeName` is set, else by index.
TensorKey tensorKeyOf(int index, const char* nodeName) {
  // The index is stored even when a name is given; a null name becomes an empty string, since
  // std::string must not be built from null.
  return TensorKey{index, nodeName != nullptr ? nodeName : ""};
}

// Runs `operation` and returns its status. Copying names and paths may throw
// std::bad_alloc: the exception never leaves the library but becomes one error
// line with its text and HUX_ERR_NO_MEMORY.
template <typename Operation>
int withoutExceptions(const char* operationName, Operation&& operation) {
  // The operation's own status passes through unchanged. Catching the base class also covers
  // std::length_error from a string copy.
  try {
    return operation();
  } catch (const std::exception& e) {
    HUX_LOG(HUX_PRIO_ERROR, "%s exception: %s", operationName, e.what());
    return HUX_ERR_NO_MEMORY;
  }
}

}  // namespace

// No engine exists until init creates one, and the option setters need an engine. Options meant
// for the first init therefore require the constructor that takes a type.
XDNNHelper::XDNNHelper() = default;

// An unknown type leaves mImpl null, as the default constructor does; init then tries again with
// param.inferType.
XDNNHelper::XDNNHelper(int inferType) : mImpl(createEngine(inferType)) {}

// Destroys the engine object only. The session, net and allocator buffers are released by deinit,
// which has to be called first.
XDNNHelper::~XDNNHelper() { mImpl.reset(); }

int XDNNHelper::init(const XDNNInitParam& param) {
  return init(param, nullptr, XDNN_LOAD_FROM_PATH);
}

int XDNNHelper::init(const XDNNInitParam& param, MemAlloctor* memAlloctor,
                     XDNNLoadType loadType) {
  // The checks come before any change of state, so a rejected call leaves an earlier setup as it
  // was.
  if (param.modelPath.empty()) {
    HUX_LOG(HUX_PRIO_ERROR, "invalid parameter! modelPath must not be empty!");
    return HUX_ERR_CHECK;
  }
  if (param.iNodeCfgs.empty() || param.oNodeCfgs.empty()) {
    HUX_LOG(HUX_PRIO_ERROR, "invalid parameter! iNodeCfgs.size %ld oNodeCfgs.size %ld",
            static_cast<long>(param.iNodeCfgs.size()), static_cast<long>(param.oNodeCfgs.size()));
    return HUX_ERR_CHECK;
  }
  // An engine from the constructor or an earlier init is kept, together with the options already
  // stored in it.
  if (mImpl == nullptr) {
    mImpl = createEngine(param.inferType);
    if (mImpl == nullptr) {
      HUX_LOG(HUX_PRIO_ERROR, "createEngine failed!");
      return HUX_ERR_NOT_READY;
    }
  }
  return mImpl->init(param, memAlloctor, loadType);
}

int XDNNHelper::setInitParam(int key, void* value) {
  HUX_CHECK(mImpl != nullptr, HUX_ERR_NOT_READY);
  HUX_CHECK(value != nullptr, HUX_ERR_CHECK);
  // Each case only stores its value in the engine. The extended engine's xdnnNetSet hands the
  // values to the runtime during init.
  XDNNEngine& engine = *mImpl;
  switch (key) {
    case XDNN_INIT_DEADLINE_TIME:
      engine.mDeadlineTime = readValue<int32_t>(value);
      return HUX_OK;
    case XDNN_INIT_REDUCE_UPLOAD_COUNT:
      engine.mReduceUploadCount = readFlag(value);
      return HUX_OK;
    case XDNN_INIT_IMPORT_BUFFER_FOREVER:
      engine.mImportBufferForever = readFlag(value);
      return HUX_OK;
    case XDNN_INIT_CONTEXT_CREATE_LIST_ASYNC:
      engine.mContextCreateListAsync = readFlag(value);
      return HUX_OK;
    case XDNN_INIT_GROW_HEAP:
      engine.mGrowHeapSize = readValue<uint32_t>(value);
      return HUX_OK;
    case XDNN_INIT_MODEL_INDEX:
      engine.mModelIndex = readValue<int32_t>(value);
      return HUX_OK;
    case XDNN_INIT_MMAP_MODEL:
      engine.mMmapModel = readFlag(value);
      return HUX_OK;
    default:
      HUX_LOG(HUX_PRIO_ERROR, "unsupported key 0x%x", static_cast<unsigned>(key));
      return HUX_ERR_UNSUPPORTED;
  }
}

int XDNNHelper::setRunParam(int key, void* value) {
  HUX_CHECK(mImpl != nullptr, HUX_ERR_NOT_READY);
  if (key != XDNN_RUN_LORA_PATH) {
    HUX_LOG(HUX_PRIO_ERROR, "unsupported key 0x%x", static_cast<unsigned>(key));
    return HUX_ERR_UNSUPPORTED;
  }
  if (value == nullptr) {
    // Null removes the path, so later runs no longer apply a LoRA file.
    mImpl->mLoraPath.clear();
    return HUX_OK;
  }
  return withoutExceptions("setRunParam", [&] {
    // Copies the text up to its terminating zero, so the caller's string need not outlive this
    // call. The file itself is not opened until run.
    mImpl->mLoraPath.assign(static_cast<const char*>(value));
    return HUX_OK;
  });
}

int XDNNHelper::setBuffParam(int key, void* value, XDNNBuffType buffType, int index,
                             const char* nodeName) {
  // A negative index is accepted only along with a name: -1 with a name passes, while -1 without
  // one gives HUX_ERR_NOT_READY, the same code as a missing engine.
  HUX_CHECK(mImpl != nullptr && (nodeName != nullptr || index >= 0), HUX_ERR_NOT_READY);
  HUX_CHECK(value != nullptr, HUX_ERR_CHECK);
  return withoutExceptions("setBuffParam", [&] {
    return mImpl->mTensorMap.setBuffParam(key, value, tensorKeyOf(index, nodeName), buffType);
  });
}

int XDNNHelper::setBuff(XDNNBuff& buff, XDNNBuffType buffType, int index, const char* nodeName) {
  HUX_CHECK(mImpl != nullptr && (nodeName != nullptr || index >= 0), HUX_ERR_NOT_READY);
  return withoutExceptions("setBuff", [&] {
    return mImpl->mTensorMap.setBuff(buff, tensorKeyOf(index, nodeName), buffType);
  });
}

int XDNNHelper::getBuff(XDNNBuff& buff, XDNNBuffType buffType, int index, const char* nodeName) {
  HUX_CHECK(mImpl != nullptr && (nodeName != nullptr || index >= 0), HUX_ERR_NOT_READY);
  return withoutExceptions("getBuff", [&] {
    return mImpl->mTensorMap.getBuff(buff, tensorKeyOf(index, nodeName), buffType);
  });
}

int XDNNHelper::run() {
  HUX_CHECK(mImpl != nullptr, HUX_ERR_NOT_READY);
  // Before init, after deinit or after a failed init there is nothing to run:
  // the runtime is not called with a null session.
  if (mImpl->mSession == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "run failed! no session, init has not succeeded");
    return HUX_ERR_NOT_READY;
  }
  return mImpl->run();
}

int XDNNHelper::deinit() {
  HUX_CHECK(mImpl != nullptr, HUX_ERR_NOT_READY);
  // The allocator pointer is cleared last because releaseNet still needs it to return model bytes.
  // The engine and its options survive, so init can be called again on the same object.
  mImpl->releaseTensors();
  mImpl->releaseNet();
  mImpl->mMemAlloctor = nullptr;
  return HUX_OK;
}

int XDNNHelper::platformInit(void** handle, int type, bool flag) {
  HUX_CHECK(handle != nullptr, HUX_ERR_CHECK);
  // The platform calls use the runtime alone and never touch mImpl, so they work before init and
  // without an engine.
  const XDNNSymbols* xdnn = usableXdnnRuntime();
  if (xdnn == nullptr) return HUX_ERR_UNSUPPORTED;
  return xdnn->xdnnPlatformInit(handle, type, flag);
}

int XDNNHelper::platformUninit(void* handle) {
  HUX_CHECK(handle != nullptr, HUX_ERR_CHECK);
  const XDNNSymbols* xdnn = usableXdnnRuntime();
  if (xdnn == nullptr) return HUX_ERR_UNSUPPORTED;
  return xdnn->xdnnPlatformUninit(handle);
}

int XDNNHelper::buildOpenclKernels(bool flag) {
  // Needs no engine either; a true flag is sent to the runtime as 7 and a false one as 8.
  const XDNNSymbols* xdnn = usableXdnnRuntime();
  if (xdnn == nullptr) return HUX_ERR_UNSUPPORTED;
  return xdnn->xdnnBuildOpenclKernels(flag ? 7 : 8);
}

}  // namespace hux
