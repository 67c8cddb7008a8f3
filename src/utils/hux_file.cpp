// File helpers. Reads go through file descriptors (see hux_file_io.cpp),
// writes through C streams; every open sets close-on-exec.
#include "hux/hux_file.h"

#include <fcntl.h>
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

// Opens `path` read-only with close-on-exec; logs the open message on failure.
int openForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", path.c_str(), strerror(errno));
  return fd;
}

// Size of an open file by seeking to its end, then back to the start; -1
// when seeking fails.
long fileSize(int fd) {
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) < 0) return -1;
  return static_cast<long>(end);
}

}  // namespace

long FileOps::size(const std::string& filepath) {
  HUX_CHECK(!filepath.empty(), 3);
  int fd = openForReading(filepath);
  if (fd < 0) return 0;
  long length = fileSize(fd);
  ::close(fd);
  return length < 0 ? 0 : length;
}

long FileOps::read(const std::string& filepath, void* buff, long buffsize) {
  HUX_CHECK(!filepath.empty() && buff != NULL && buffsize > 0, 3);
  int fd = openForReading(filepath);
  if (fd < 0) return 0;
  long length = fileSize(fd);
  if (length < 0) length = 0;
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
  HUX_CHECK(!filepath.empty() && buff != NULL && buffsize > 0, 3);
  FILE* file = fopen(filepath.c_str(), append ? "abe" : "wbe");
  if (file == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", filepath.c_str(), strerror(errno));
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
  HUX_CHECK(!fullpath.empty() && fullpath.length() < FILE_NAME_LEN, 3);
  try {
    // Append mode creates a missing file and leaves an existing one as it is.
    FILE* file = fopen(fullpath.c_str(), "ae");
    if (file == nullptr) {
      HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", fullpath.c_str(), strerror(errno));
      return 18;
    }
    fclose(file);
    return 0;
  } catch (const std::exception& e) {
    HUX_LOG(HUX_PRIO_ERROR, "mkdir %s failed! %s", fullpath.c_str(), e.what());
    return 18;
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
  int fd = openForReading(filepath);
  if (fd < 0) return;
  long length = fileSize(fd);
  if (length <= 0) {
    ::close(fd);
    return;
  }
  void* buffer = internal::allocateImage(static_cast<size_t>(length));
  if (buffer == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "%s malloc %ld failed!", filepath.c_str(), length);
    ::close(fd);
    return;
  }
  int error = 0;
  size_t got = internal::readWhole(fd, buffer, static_cast<size_t>(length), error);
  if (error != 0) HUX_LOG(HUX_PRIO_ERROR, "read %s failed! %s", filepath.c_str(), strerror(error));
  ::close(fd);
  if (got == 0) {
    ::free(buffer);
    return;
  }
  if (got < static_cast<size_t>(length)) {
    // The file shrank meanwhile: keep only the bytes that were read.
    void* shrunk = ::realloc(buffer, got);
    if (shrunk != nullptr) buffer = shrunk;
  }
  data = buffer;
  size = static_cast<int64_t>(got);
}

FileReader::~FileReader() {
  ::free(data);
  data = nullptr;
  size = 0;
}

}  // namespace hux
