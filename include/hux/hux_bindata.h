// SPDX-License-Identifier: Apache-2.0
// Read access to a keyed container of binary arrays (calibration tables,
// look-up tables): the whole file is read into memory once, and each named
// entry is fetched as a BinDataInfo that points at its bytes in that image.
//
// A BinData is not locked: after a successful load, get may run on several
// threads at once; load must not run while another thread uses the object.
// Writing containers is not offered (set and store report it).
#ifndef HUX_BINDATA_H
#define HUX_BINDATA_H

#include <cstdint>
#include <memory>
#include <string>

#include "hux/hux_export.h"

namespace hux {

// Element type codes of an entry; the comment gives the width in bytes.
enum BinDataType : int32_t {
  BIN_DATA_INT8 = 0,     // 1
  BIN_DATA_UINT8 = 1,    // 1
  BIN_DATA_INT16 = 2,    // 2
  BIN_DATA_UINT16 = 3,   // 2
  BIN_DATA_INT32 = 4,    // 4
  BIN_DATA_UINT32 = 5,   // 4
  BIN_DATA_INT64 = 6,    // 8
  BIN_DATA_UINT64 = 7,   // 8
  BIN_DATA_FLOAT32 = 8,  // 4
  BIN_DATA_FLOAT64 = 9,  // 8
};

class BinDataHelper;

class HUX_EXPORT BinData {
 public:
  // One entry as stored. All fields zero and `data` null: no such entry.
  struct BinDataInfo {
    int32_t attr0;  // handed through unchanged, no meaning to the container
    int32_t attr1;
    int32_t type;   // BinDataType code
    uint32_t dim0;  // dimensions as stored; 0 counts as 1 in the data size
    uint32_t dim1;
    uint32_t dim2;
    uint32_t dim3;
    void* data;     // first data byte inside the loaded image (not aligned)
  };

  // Loads `path`; a failed load (logged) leaves the container empty.
  explicit BinData(const std::string& path);
  // Releases the file image and the index.
  ~BinData();
  BinData(const BinData&) = delete;
  BinData& operator=(const BinData&) = delete;

  // Reads the whole file and indexes its entries. HUX_OK on success,
  // replacing (and releasing) earlier contents. HUX_ERR_FILE after one error
  // line when the file is missing, too short or malformed in any way (nothing
  // outside the file image is read); the earlier contents then stay readable.
  int load(const std::string& path);
  // The entry named `name`; the all-zero BinDataInfo when nothing is loaded
  // or no entry has that name. When two entries share a name the first in
  // the file wins. `data` stays valid until this object is destroyed or
  // reloaded. One hash look-up, no allocation, no log line.
  BinDataInfo get(const std::string& name) const;
  // Not available: changes nothing; HUX_ERR_NOT_READY when nothing is loaded,
  // else HUX_ERR_UNSUPPORTED.
  int set(const std::string& name, BinDataInfo& info);
  // Not available: writes nothing and returns HUX_ERR_UNSUPPORTED.
  static int store(const std::string& path, const BinData& data);

 private:
  std::unique_ptr<BinDataHelper> mImpl;  // null while nothing is loaded
};

}  // namespace hux

#endif  // HUX_BINDATA_H
