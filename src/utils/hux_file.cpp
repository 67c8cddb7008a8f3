// SPDX-License-Identifier: Apache-2.0
// File helpers: checks and results over the file layer (hux_file_io.h),
// which opens, reads and writes every file and writes the failure lines.
#include "hux/hux_file.h"

#include <cstdlib>
#include <exception>

#include "hux/hux_debug.h"
#include "utils/hux_file_io.h"

namespace hux {

using internal::FileSink;
using internal::FileSource;
using internal::WriteMode;

long FileOps::size(const std::string& filepath) {
  HUX_CHECK(!filepath.empty(), HUX_ERR_CHECK);
  FileSource file(filepath.c_str());
  return static_cast<long>(file.size());
}

long FileOps::read(const std::string& filepath, void* buff, long buffsize) {
  HUX_CHECK(!filepath.empty() && buff != NULL && buffsize > 0, HUX_ERR_CHECK);
  FileSource file(filepath.c_str());
  if (!file.isOpen()) return 0;
  const long length = static_cast<long>(file.size());
  if (buffsize < length) {
    HUX_LOG(HUX_PRIO_ERROR, "read %s failed! buffsize %ld < filesize %ld", filepath.c_str(),
            buffsize, length);
    return 0;
  }
  // A file that shrank since its size was taken yields what was really read.
  return static_cast<long>(file.readInto(buff, static_cast<size_t>(length)));
}

long FileOps::write(const std::string& filepath, const void* buff, long buffsize, bool append) {
  HUX_CHECK(!filepath.empty() && buff != NULL && buffsize > 0, HUX_ERR_CHECK);
  // A short write, or a close that fails (a full disk), means the file does
  // not hold the buffer: 0, never buffsize.
  const bool whole = internal::writeFile(filepath.c_str(), buff, static_cast<size_t>(buffsize),
                                         append ? WriteMode::kAppend : WriteMode::kTruncate);
  return whole ? buffsize : 0;
}

int FileOps::mkdir(const std::string& fullpath) {
  HUX_CHECK(!fullpath.empty() && fullpath.length() < FILE_NAME_LEN, HUX_ERR_CHECK);
  try {
    // Append mode creates a missing file and leaves an existing one as it is.
    FileSink file(fullpath.c_str(), WriteMode::kAppend);
    if (!file.isOpen()) {
      file.logOpenFailure();
      return HUX_ERR_FILE;
    }
    return file.finish() ? HUX_OK : HUX_ERR_FILE;
  } catch (const std::exception& e) {
    HUX_LOG(HUX_PRIO_ERROR, "mkdir %s failed! %s", fullpath.c_str(), e.what());
    return HUX_ERR_FILE;
  }
}

std::string FileOps::dirname(const std::string& fullpath) {
  HUX_CHECK(!fullpath.empty() && fullpath.length() < FILE_NAME_LEN, std::string());
  size_t slash = fullpath.rfind('/');
  if (slash == std::string::npos) return fullpath;
  return fullpath.substr(0, slash);
}

std::string FileOps::basename(const std::string& fullpath) {
  HUX_CHECK(!fullpath.empty() && fullpath.length() < FILE_NAME_LEN, std::string());
  size_t slash = fullpath.rfind('/');
  if (slash == std::string::npos) return fullpath;
  return fullpath.substr(slash + 1);
}

FileReader::FileReader(const std::string& filepath) : data(nullptr), size(0) {
  FileSource file(filepath.c_str());
  size_t got = 0;
  if (file.readAll(data, got)) size = static_cast<int64_t>(got);
}

FileReader::~FileReader() {
  ::free(data);
  data = nullptr;
  size = 0;
}

}  // namespace hux
