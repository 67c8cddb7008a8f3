// The binary container: one file image and a name index into it.
#include "hux/hux_bindata.h"

#include <exception>
#include <new>
#include <unordered_map>

#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "utils/hux_bindata_format.h"

namespace hux {

class BinDataHelper {
 public:
  struct Record {
    internal::BinItemHead head;  // copied out of the image
    uint8_t* data;               // inside the image
  };

  explicit BinDataHelper(const std::string& path) : mReader(path), mHead() {}

  // Indexes the image; null on success, else the failure text.
  const char* index() {
    auto* image = static_cast<uint8_t*>(mReader.data);
    size_t size = static_cast<size_t>(mReader.size);
    return internal::walkBinImage(
        image, size, mHead, [&](const internal::BinItemHead& head, const uint8_t* data, uint64_t) {
          // The walk has checked itemCount against the image by now, so a
          // forged count cannot ask for a huge table.
          if (mIndex.empty()) mIndex.reserve(mHead.itemCount);
          // The first entry of a name wins: emplace keeps an existing one.
          mIndex.emplace(std::string(head.name), Record{head, const_cast<uint8_t*>(data)});
          return true;
        });
  }

  const Record* find(const std::string& name) const {
    auto found = mIndex.find(name);
    return found == mIndex.end() ? nullptr : &found->second;
  }

 private:
  FileReader mReader;
  internal::BinHead mHead;
  std::unordered_map<std::string, Record> mIndex;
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
  BinDataInfo info{};
  if (!mImpl) return info;
  const BinDataHelper::Record* record = mImpl->find(name);
  if (record == nullptr) return info;
  const internal::BinItemHead& head = record->head;
  info.attr0 = head.attr0;
  info.attr1 = head.attr1;
  info.type = head.type;
  info.dim0 = head.dim0;
  info.dim1 = head.dim1;
  info.dim2 = head.dim2;
  info.dim3 = head.dim3;
  info.data = record->data;
  return info;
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
