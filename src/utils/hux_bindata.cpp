// SPDX-License-Identifier: Apache-2.0
// The binary container: one file image and a name index into it.
#include "hux/hux_bindata.h"

#include <exception>
#include <new>

#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "utils/hux_bindata_format.h"
#include "utils/hux_bindata_index.h"

namespace hux {

class BinDataHelper {
 public:
  explicit BinDataHelper(const std::string& path) : mReader(path), mHead() {}

  // Indexes the image; null on success, else the failure text.
  const char* index() {
    auto* image = static_cast<uint8_t*>(mReader.data);
    size_t size = static_cast<size_t>(mReader.size);
    return internal::walkBinImage(
        image, size, mHead, [&](const internal::BinItemHead& head, const uint8_t* data, uint64_t) {
          // The walk has checked itemCount against the image by now, so a
          // forged count cannot ask for a huge table.
          if (!mReserved) {
            mIndex.reserve(mHead.itemCount);
            mReserved = true;
          }
          // The first entry of a name wins: insert keeps an existing one.
          mIndex.insert(std::string_view(head.name),
                        BinData::BinDataInfo{head.attr0, head.attr1, head.type, head.dim0,
                                             head.dim1, head.dim2, head.dim3,
                                             const_cast<uint8_t*>(data)});
          return true;
        });
  }

  const BinData::BinDataInfo* find(const std::string& name) const { return mIndex.find(name); }

 private:
  FileReader mReader;
  internal::BinHead mHead;
  internal::BinNameIndex mIndex;
  bool mReserved = false;
};

BinData::BinData(const std::string& path) : mImpl(nullptr) { load(path); }

BinData::~BinData() { mImpl.reset(); }

int BinData::load(const std::string& path) {
  try {
    std::unique_ptr<BinDataHelper> helper(new BinDataHelper(path));
    const char* failure = helper->index();
    if (failure != nullptr) {
      HUX_LOG(HUX_PRIO_ERROR, "%s!", failure);
      return HUX_ERR_FILE;
    }
    mImpl = std::move(helper);
    return HUX_OK;
  } catch (const std::exception& e) {
    HUX_LOG(HUX_PRIO_ERROR, "load %s failed! %s", path.c_str(), e.what());
    return HUX_ERR_FILE;
  }
}

BinData::BinDataInfo BinData::get(const std::string& name) const {
  const BinDataInfo* record = mImpl ? mImpl->find(name) : nullptr;
  return record != nullptr ? *record : BinDataInfo{};
}

int BinData::set(const std::string& name, BinDataInfo& info) {
  (void)info;
  if (!mImpl) {
    HUX_LOG(HUX_PRIO_ERROR, "set %s failed! no container loaded", name.c_str());
    return HUX_ERR_NOT_READY;
  }
  HUX_LOG(HUX_PRIO_ERROR, "set %s failed! writing containers is not supported", name.c_str());
  return HUX_ERR_UNSUPPORTED;
}

int BinData::store(const std::string& path, const BinData& data) {
  (void)data;
  HUX_LOG(HUX_PRIO_ERROR, "store %s failed! writing containers is not supported", path.c_str());
  return HUX_ERR_UNSUPPORTED;
}

}  // namespace hux
