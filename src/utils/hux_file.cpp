// File helpers on C streams opened with close-on-exec.
#include "hux/hux_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "hux/hux_debug.h"

namespace hux {

namespace {

// Size of an open stream by seeking to its end; -1 when that fails.
long streamSize(FILE* file) {
  if (fseek(file, 0, SEEK_END) != 0) return -1;
  return ftell(file);
}

// Reads up to `count` bytes, retrying short reads until end of file or error.
size_t readFully(FILE* file, void* buff, size_t count) {
  size_t total = 0;
  while (total < count) {
    size_t got = fread(static_cast<char*>(buff) + total, 1, count - total, file);
    if (got == 0) break;
    total += got;
  }
  return total;
}

}  // namespace

long FileOps::size(const std::string& filepath) {
  HUX_CHECK(!filepath.empty(), 3);
  FILE* file = fopen(filepath.c_str(), "rbe");
  if (file == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", filepath.c_str(), strerror(errno));
    return 0;
  }
  long length = streamSize(file);
  fclose(file);
  return length < 0 ? 0 : length;
}

long FileOps::read(const std::string& filepath, void* buff, long buffsize) {
  HUX_CHECK(!filepath.empty() && buff != NULL && buffsize > 0, 3);
  FILE* file = fopen(filepath.c_str(), "rbe");
  if (file == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", filepath.c_str(), strerror(errno));
    return 0;
  }
  long length = streamSize(file);
  if (length < 0) length = 0;
  if (buffsize < length) {
    HUX_LOG(HUX_PRIO_ERROR, "read %s failed! buffsize %ld < filesize %ld", filepath.c_str(),
            buffsize, length);
    fclose(file);
    return 0;
  }
  rewind(file);
  // A file that shrank since its size was taken yields what was really read.
  size_t got = readFully(file, buff, static_cast<size_t>(length));
  fclose(file);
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
    FILE* file = fopen(fullpath.c_str(), "we");
    if (file == nullptr) return 18;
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
  FILE* file = fopen(filepath.c_str(), "rbe");
  if (file == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", filepath.c_str(), strerror(errno));
    return;
  }
  long length = streamSize(file);
  if (length <= 0) {
    fclose(file);
    return;
  }
  void* buffer = ::malloc(static_cast<size_t>(length));
  if (buffer == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "%s malloc %ld failed!", filepath.c_str(), length);
    fclose(file);
    return;
  }
  rewind(file);
  size_t got = readFully(file, buffer, static_cast<size_t>(length));
  fclose(file);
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
