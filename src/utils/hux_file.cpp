// SPDX-License-Identifier: Apache-2.0
// File helpers. Every open goes through internal::openWithoutWaiting
// (close-on-exec, never waiting on a FIFO); reads take regular files only and
// read through file descriptors (see hux_file_io.cpp), writes go through C
// streams on a write-only descriptor.
#include "hux/hux_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "hux/hux_debug.h"
#include "utils/hux_file_io.h"

namespace hux {

namespace {

// Opens `path` read-only and takes its size, for regular files only: a FIFO
// would block the read (or its open) until a writer comes, and a directory
// or device has no meaningful size. Logs the open message on failure and
// returns -1.
int openForReading(const std::string& path, long& size) {
  int fd = internal::openWithoutWaiting(path.c_str(), O_RDONLY);
  struct stat status;
  if (fd >= 0 && ::fstat(fd, &status) != 0) {
    int error = errno;
    ::close(fd);
    fd = -1;
    errno = error;
  }
  if (fd < 0) {
    HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", path.c_str(), strerror(errno));
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    HUX_LOG(HUX_PRIO_ERROR, "open %s failed! not a regular file", path.c_str());
    ::close(fd);
    return -1;
  }
  size = static_cast<long>(status.st_size);
  return fd;
}

// Reads a file of `length` bytes into a buffer of its own (released with
// free()); only bytes really read are kept, fewer when the file shrank
// meanwhile, and none leave `buffer` null. False, with `size` = `length`,
// when no buffer could be had.
bool readKnownLength(int fd, size_t length, void*& buffer, size_t& size, int& error) {
  buffer = internal::allocateImage(length);
  if (buffer == nullptr) {
    size = length;
    return false;
  }
  size = internal::readWhole(fd, buffer, length, error);
  if (size == 0) {
    ::free(buffer);
    buffer = nullptr;
  } else if (size < length) {
    void* shrunk = ::realloc(buffer, size);
    if (shrunk != nullptr) buffer = shrunk;
  }
  return true;
}

}  // namespace

long FileOps::size(const std::string& filepath) {
  HUX_CHECK(!filepath.empty(), HUX_ERR_CHECK);
  long length = 0;
  int fd = openForReading(filepath, length);
  if (fd < 0) return 0;
  ::close(fd);
  return length;
}

long FileOps::read(const std::string& filepath, void* buff, long buffsize) {
  HUX_CHECK(!filepath.empty() && buff != NULL && buffsize > 0, HUX_ERR_CHECK);
  long length = 0;
  int fd = openForReading(filepath, length);
  if (fd < 0) return 0;
  if (buffsize < length) {
    HUX_LOG(HUX_PRIO_ERROR, "read %s failed! buffsize %ld < filesize %ld", filepath.c_str(),
            buffsize, length);
    ::close(fd);
    return 0;
  }
  // A file that shrank since its size was taken yields what was really read.
  int error = 0;
  size_t got = internal::readWhole(fd, buff, static_cast<size_t>(length), error);
  if (error != 0) HUX_LOG(HUX_PRIO_ERROR, "read %s failed! %s", filepath.c_str(), strerror(error));
  ::close(fd);
  return static_cast<long>(got);
}

long FileOps::write(const std::string& filepath, const void* buff, long buffsize, bool append) {
  HUX_CHECK(!filepath.empty() && buff != NULL && buffsize > 0, HUX_ERR_CHECK);
  // Write-only: a dump directory may grant writing files but not reading them.
  int fd = internal::openWithoutWaiting(filepath.c_str(),
                                        O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
  FILE* file = fd < 0 ? nullptr : fdopen(fd, append ? "ab" : "wb");
  if (file == nullptr) {
    int openErrno = errno;
    if (fd >= 0) ::close(fd);
    HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", filepath.c_str(), strerror(openErrno));
    return 0;
  }
  // A short write, or a flush or close that fails (a full disk), means the
  // file does not hold the buffer: report 0, never buffsize.
  size_t written = fwrite(buff, 1, static_cast<size_t>(buffsize), file);
  int writeErrno = errno;
  bool flushed = fflush(file) == 0;
  if (!flushed) writeErrno = errno;
  bool closed = fclose(file) == 0;
  if (!closed && flushed) writeErrno = errno;
  if (written != static_cast<size_t>(buffsize) || !flushed || !closed) {
    HUX_LOG(HUX_PRIO_ERROR, "write %s failed! wrote %zu of %ld bytes %s", filepath.c_str(),
            written, buffsize, strerror(writeErrno));
    return 0;
  }
  return buffsize;
}

int FileOps::mkdir(const std::string& fullpath) {
  HUX_CHECK(!fullpath.empty() && fullpath.length() < FILE_NAME_LEN, HUX_ERR_CHECK);
  try {
    // Append mode creates a missing file and leaves an existing one as it is.
    int fd = internal::openWithoutWaiting(fullpath.c_str(), O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) {
      HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", fullpath.c_str(), strerror(errno));
      return HUX_ERR_FILE;
    }
    ::close(fd);
    return HUX_OK;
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
  long length = 0;
  int fd = openForReading(filepath, length);
  if (fd < 0) return;
  // Procfs files report no size but have content: they are read to their
  // end. A truly empty file yields nothing, and no line.
  void* buffer = nullptr;
  size_t got = 0;
  int error = 0;
  bool allocated = length > 0 ? readKnownLength(fd, static_cast<size_t>(length), buffer, got, error)
                              : internal::readToEnd(fd, buffer, got, error);
  ::close(fd);
  if (!allocated) {
    HUX_LOG(HUX_PRIO_ERROR, "%s malloc %ld failed!", filepath.c_str(), static_cast<long>(got));
    return;
  }
  if (error != 0) HUX_LOG(HUX_PRIO_ERROR, "read %s failed! %s", filepath.c_str(), strerror(error));
  data = buffer;
  size = static_cast<int64_t>(got);
}

FileReader::~FileReader() {
  ::free(data);
  data = nullptr;
  size = 0;
}

}  // namespace hux
