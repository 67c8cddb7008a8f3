// SPDX-License-Identifier: Apache-2.0
// The file layer: opening, whole-file reads and the file sink.
//
// Reads: the kernel copies from the page cache fastest into a destination
// that is aligned like the cached pages. A destination that is not (a
// malloc'ed block sits 16 bytes past a page) is filled through a small
// page-aligned bounce buffer that stays in cache and is copied out with
// streaming stores, which skip reading the destination lines before writing
// them. Buffers of our own for large files are aligned for huge pages.
#include "utils/hux_file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hux/hux_debug.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hux {
namespace internal {

namespace {

constexpr size_t kDirectChunk = 1u << 30;  // one read for any file of interest
constexpr size_t kHugePage = 2u << 20;
constexpr size_t kHugeImageMinimum = 8u << 20;

// One read(2), retried when a signal interrupts it.
ssize_t readSome(int fd, void* buff, size_t count) {
  ssize_t got;
  do {
    got = ::read(fd, buff, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

size_t readDirect(int fd, char* buff, size_t count, int& error) {
  size_t total = 0;
  while (total < count) {
    size_t want = count - total < kDirectChunk ? count - total : kDirectChunk;
    ssize_t got = readSome(fd, buff + total, want);
    if (got < 0) error = errno;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

#if defined(__SSE2__)
constexpr size_t kBounceChunk = 256u << 10;
constexpr size_t kBounceMinimum = 4u << 20;  // below this the bounce buffer does not pay

// Copies `count` bytes from the cache-resident `src` (16-byte aligned) to
// `dst` with streaming stores.
void streamCopy(char* dst, const char* src, size_t count) {
  size_t head = (16 - reinterpret_cast<uintptr_t>(dst) % 16) % 16;
  if (head > count) head = count;
  memcpy(dst, src, head);
  size_t done = head;
  // After the head, dst is 16-byte aligned; src may not be, so load unaligned.
  for (; done + 64 <= count; done += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done + 48), d);
  }
  memcpy(dst + done, src + done, count - done);
}

// Returns SIZE_MAX when no bounce buffer could be had (the caller reads directly).
size_t readBounced(int fd, char* buff, size_t count, int& error) {
  void* bounce = nullptr;
  if (posix_memalign(&bounce, 4096, kBounceChunk) != 0) return SIZE_MAX;
  char* staging = static_cast<char*>(bounce);
  size_t total = 0;
  while (total < count) {
    size_t want = count - total < kBounceChunk ? count - total : kBounceChunk;
    ssize_t got = readSome(fd, staging, want);
    if (got < 0) error = errno;
    if (got <= 0) break;
    streamCopy(buff + total, staging, static_cast<size_t>(got));
    total += static_cast<size_t>(got);
  }
  _mm_sfence();
  free(bounce);
  return total;
}
#endif

// Reads up to `count` bytes of `fd` into `buff` by the strategy that suits
// the destination; `error` as for readDirect.
size_t readWhole(int fd, void* buff, size_t count, int& error) {
  error = 0;
  char* dst = static_cast<char*>(buff);
#if defined(__SSE2__)
  if (count >= kBounceMinimum && reinterpret_cast<uintptr_t>(dst) % 64 != 0) {
    size_t got = readBounced(fd, dst, count, error);
    if (got != SIZE_MAX) return got;
  }
#endif
  return readDirect(fd, dst, count, error);
}

// Heap buffer for a file image of `size` bytes, released with free(). Large
// images are aligned for huge pages and advised to use them where the system
// offers them, which saves most of the page faults of filling them.
void* allocateImage(size_t size) {
  if (size < kHugeImageMinimum) return malloc(size);
  void* image = nullptr;
  if (posix_memalign(&image, kHugePage, size) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
  // Only advice: where huge pages are off this changes nothing.
  madvise(image, size, MADV_HUGEPAGE);
#endif
  return image;
}

void closeKeepingErrno(int fd) {
  int error = errno;
  ::close(fd);
  errno = error;
}

void logOpenFailure(const char* path, const char* why) {
  HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", path, why);
}

void logReadFailure(const char* path, int error) {
  if (error != 0) HUX_LOG(HUX_PRIO_ERROR, "read %s failed! %s", path, strerror(error));
}

// Source of padding bytes; longer runs take several pieces.
constexpr size_t kZeroBlock = 4096;
const unsigned char kZeros[kZeroBlock] = {};

// Bytes of the target's name kept in the temporary name: with the dot, the
// number and the ending the temporary name stays within NAME_MAX.
constexpr size_t kKeptNameBytes = NAME_MAX - 22;

// Free temporary numbers in a row, past a writer's own, after which it
// stops looking for files of writers that died: numbers are taken lowest
// first, so such files sit at the lowest ones. Each look is a system call,
// so one free number ends it, unless a file was found abandoned: a crash
// may have left more, with gaps where other writers had finished.
constexpr int kFreeRun = 1;
constexpr int kFreeRunAfterACrash = 4;

// The process's file size limit in bytes, or -1 when it has none.
int64_t fileSizeLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return limit.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? INT64_MAX
                                                          : static_cast<int64_t>(limit.rlim_cur);
}

// Holds SIGXFSZ back on the calling thread for its lifetime, so that a
// write past the file size limit fails with EFBIG instead of ending the
// process (the signal's default). A thread that blocks the signal already
// keeps its own handling.
class SizeSignalHold {
 public:
  explicit SizeSignalHold(bool limited) {
    if (!limited) return;
    sigemptyset(&mSignal);
    sigaddset(&mSignal, SIGXFSZ);
    mActive = ::pthread_sigmask(SIG_BLOCK, &mSignal, &mPrevious) == 0 &&
              !sigismember(&mPrevious, SIGXFSZ);
  }
  ~SizeSignalHold() {
    if (mActive) ::pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
  }
  SizeSignalHold(const SizeSignalHold&) = delete;
  SizeSignalHold& operator=(const SizeSignalHold&) = delete;

  // Takes the SIGXFSZ that a write failing with EFBIG raised on this
  // thread, so that it is not delivered when the mask is restored.
  void consumeRaised() {
    if (!mActive) return;
    const timespec now{0, 0};
    while (::sigtimedwait(&mSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }

 private:
  bool mActive = false;
  sigset_t mSignal;
  sigset_t mPrevious;
};

// Whether `fd` and `name` are the same file.
bool isNamed(int fd, const char* name) {
  struct stat opened;
  struct stat named;
  return ::fstat(fd, &opened) == 0 && ::lstat(name, &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Creates the temporary file `name` and takes its exclusive lock; its
// descriptor, or -1 with errno set (EEXIST: the name is taken). Another
// writer may find the file before it is locked, take it for abandoned and
// remove it: then the lock is that writer's (EWOULDBLOCK), or the file has
// no name left (removers only unlink, and only the holder renames), and
// the caller tries the name again (EAGAIN). Where the file system has no
// locks the file is written unheld (and a file left by a crash there stays).
int createHeldTemporary(const char* name) {
  // O_EXCL never opens what is there, a link included; O_NOFOLLOW says so
  // again for systems that would. A new regular file cannot make open wait.
  int fd;
  do {
    fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat status;
  const bool lost = (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
                    ::fstat(fd, &status) != 0 || status.st_nlink == 0;
  if (lost) {
    ::close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

}  // namespace

int openWithoutWaiting(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    closeKeepingErrno(fd);
    return -1;
  }
  return fd;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

FileSource::FileSource(const char* path, Lines lines)
    : mPath(path), mFd(-1), mSize(0), mLines(lines), mReadFailed(false) {
  const bool writeLines = lines == Lines::kWritten;
  int fd = openWithoutWaiting(path, O_RDONLY);
  struct stat status;
  if (fd >= 0 && ::fstat(fd, &status) != 0) {
    closeKeepingErrno(fd);
    fd = -1;
  }
  if (fd < 0) {
    if (writeLines) logOpenFailure(path, strerror(errno));
    return;
  }
  if (S_ISREG(status.st_mode)) {
    mSize = static_cast<int64_t>(status.st_size);
  } else if (S_ISBLK(status.st_mode)) {
    // A block device reports no size of its own: its end is its size.
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
      if (writeLines) logOpenFailure(path, strerror(errno));
      ::close(fd);
      return;
    }
    mSize = static_cast<int64_t>(end);
  } else {
    if (writeLines) logOpenFailure(path, "not a regular file");
    ::close(fd);
    return;
  }
  mFd = fd;
}

FileSource::~FileSource() {
  if (mFd >= 0) ::close(mFd);
}

size_t FileSource::readInto(void* buff, size_t count) {
  if (mFd < 0) return 0;
  int error = 0;
  size_t got = readWhole(mFd, buff, count, error);
  noteReadFailure(error);
  return got;
}

void FileSource::noteReadFailure(int error) {
  if (error == 0) return;
  mReadFailed = true;
  if (mLines == Lines::kWritten) logReadFailure(mPath, error);
}

bool FileSource::readAll(void*& data, size_t& size) {
  data = nullptr;
  size = 0;
  if (mFd < 0) return true;
  size_t wanted = static_cast<size_t>(mSize);
  bool allocated;
  if (mSize == 0) {
    // Procfs files report no size but have content: read to their end.
    int error = 0;
    allocated = readToEnd(mFd, data, size, error);
    if (allocated) noteReadFailure(error);
    if (!allocated) wanted = size;
  } else {
    void* buffer = allocateImage(wanted);
    allocated = buffer != nullptr;
    const size_t got = allocated ? readInto(buffer, wanted) : 0;
    if (got == 0) {
      ::free(buffer);
    } else {
      // A file that shrank since its size was taken: keep only what was read.
      void* shrunk = got < wanted ? ::realloc(buffer, got) : buffer;
      data = shrunk != nullptr ? shrunk : buffer;
      size = got;
    }
  }
  if (!allocated) {
    size = 0;
    mReadFailed = true;
    if (mLines == Lines::kWritten) {
      HUX_LOG(HUX_PRIO_ERROR, "%s malloc %ld failed!", mPath, static_cast<long>(wanted));
    }
  }
  return allocated;
}

bool readToEnd(int fd, void*& buffer, size_t& size, int& error, void* (*grow)(void*, size_t)) {
  constexpr size_t kFirstChunk = 4096;
  error = 0;
  buffer = nullptr;
  size = 0;
  char* bytes = nullptr;
  size_t capacity = 0;
  for (;;) {
    if (size == capacity) {
      size_t wanted = capacity == 0 ? kFirstChunk : 2 * capacity;
      char* grown = static_cast<char*>(grow(bytes, wanted));
      if (grown == nullptr) {
        free(bytes);
        size = wanted;
        return false;
      }
      bytes = grown;
      capacity = wanted;
    }
    ssize_t got = readSome(fd, bytes + size, capacity - size);
    if (got < 0) error = errno;
    if (got <= 0) break;
    size += static_cast<size_t>(got);
  }
  if (size == 0) {
    free(bytes);
    return true;
  }
  // Give back the unused tail; keeping the larger block is fine too.
  char* fitted = static_cast<char*>(realloc(bytes, size));
  buffer = fitted != nullptr ? fitted : bytes;
  return true;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

FileSink::FileSink(const char* path, WriteMode mode, int64_t planned)
    : mPath(path),
      mFd(-1),
      mError(0),
      mRefused(false),
      mSizeLimit(fileSizeLimit()),
      mCount(0),
      mPlanned(planned),
      mQueued(0),
      mWritten(0) {
  mTemporary[0] = '\0';
  // Write-only: a dump directory may grant writing files but not reading them.
  switch (mode) {
    case WriteMode::kTruncate:
    case WriteMode::kAppend:
      if (exceedsSizeLimit(mode)) {
        mRefused = true;
        mError = EFBIG;
        return;
      }
      mFd = openWithoutWaiting(
          path, O_WRONLY | O_CREAT | (mode == WriteMode::kAppend ? O_APPEND : O_TRUNC));
      break;
    case WriteMode::kReplace:
      openReplacing();
      break;
  }
  if (mFd < 0 && mError == 0) mError = errno != 0 ? errno : EIO;
}

bool FileSink::exceedsSizeLimit(WriteMode mode) const {
  if (mSizeLimit < 0 || mPlanned <= 0) return false;
  int64_t start = 0;
  if (mode != WriteMode::kReplace) {
    // The limit binds regular files only; open() follows links, so does this.
    struct stat status;
    if (::stat(mPath, &status) == 0) {
      if (!S_ISREG(status.st_mode)) return false;
      if (mode == WriteMode::kAppend) start = static_cast<int64_t>(status.st_size);
    }
  }
  return mPlanned > mSizeLimit - start;
}

void FileSink::openReplacing() {
  struct stat status;
  if (::lstat(mPath, &status) == 0 && !S_ISREG(status.st_mode) &&
      !S_ISLNK(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) {
      mError = EISDIR;
      return;
    }
    // A device or a FIFO holds no earlier dump to keep: write to it.
    int fd = openWithoutWaiting(mPath, O_WRONLY | O_NOFOLLOW);
    if (fd < 0) {
      mError = errno;
      return;
    }
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {
      mFd = fd;
      return;
    }
    ::close(fd);  // a regular file by now: replaced like any other
  }
  if (exceedsSizeLimit(WriteMode::kReplace)) {
    mRefused = true;
    mError = EFBIG;
    return;
  }
  int slot = 0;
  bool crashed = false;  // a file of a writer that died was met
  while (slot < kTemporarySlots && !takeTemporary(slot, crashed)) {
    if (mError != 0) return;
    ++slot;
  }
  if (slot == kTemporarySlots) {
    mError = EEXIST;
    return;
  }
  // Files of writers that died, above our number.
  char name[PATH_MAX];
  int freeInARow = 0;
  for (int next = slot + 1;
       next < kTemporarySlots && freeInARow < (crashed ? kFreeRunAfterACrash : kFreeRun); ++next) {
    if (!temporaryName(mPath, static_cast<uint64_t>(next), name, sizeof(name))) break;
    const Leftover found = removeAbandoned(name);
    crashed = crashed || found == Leftover::kRemoved;
    freeInARow = found == Leftover::kNone ? freeInARow + 1 : 0;
  }
}

bool FileSink::takeTemporary(int slot, bool& crashed) {
  if (!temporaryName(mPath, static_cast<uint64_t>(slot), mTemporary, sizeof(mTemporary))) {
    mTemporary[0] = '\0';
    mError = ENAMETOOLONG;
    return false;
  }
  // A file under the name whose writer is gone is removed and the name
  // created again; a few tries, since other writers race for it too.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = createHeldTemporary(mTemporary);
    if (fd >= 0) {
      mFd = fd;
      return true;
    }
    if (errno == EAGAIN) continue;
    if (errno != EEXIST) {
      mError = errno;
      break;
    }
    const Leftover found = removeAbandoned(mTemporary);
    if (found == Leftover::kHeld) break;
    crashed = crashed || found == Leftover::kRemoved;
  }
  mTemporary[0] = '\0';
  return false;
}

FileSink::~FileSink() {
  removeTemporary();  // while it is still held
  if (mFd >= 0) ::close(mFd);
}

void FileSink::removeTemporary() {
  if (mTemporary[0] == '\0') return;
  ::unlink(mTemporary);
  mTemporary[0] = '\0';
}

void FileSink::append(const void* data, size_t size) {
  if (size == 0) return;
  mQueued += static_cast<int64_t>(size);
  if (mFd < 0 || mError != 0) return;
  mPieces[mCount].iov_base = const_cast<void*>(data);
  mPieces[mCount].iov_len = size;
  if (++mCount == kBatch) flush();
}

void FileSink::appendZeros(size_t size) {
  while (size > 0 && mError == 0) {
    size_t piece = size < kZeroBlock ? size : kZeroBlock;
    append(kZeros, piece);
    size -= piece;
  }
}

void FileSink::flush() {
  SizeSignalHold signalHeld(mSizeLimit >= 0);
  iovec* next = mPieces;
  int left = mCount;
  mCount = 0;
  while (left > 0 && mError == 0) {
    ssize_t n = ::writev(mFd, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      mError = errno;
      if (mError == EFBIG) signalHeld.consumeRaised();
      break;
    }
    if (n == 0) {
      mError = EIO;
      break;
    }
    mWritten += n;
    // Step over the pieces written whole, then into a partly written one.
    size_t done = static_cast<size_t>(n);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
}

void FileSink::closeKeepingHold() {
  int hold = -1;
  if (mTemporary[0] != '\0') {
    hold = ::fcntl(mFd, F_DUPFD_CLOEXEC, 0);
    // No descriptor to spare: this one stays open, and held, until renamed.
    if (hold < 0) return;
  }
  if (::close(mFd) != 0 && mError == 0) mError = errno;
  mFd = hold;
}

bool FileSink::finish() {
  if (mFd < 0 && !mRefused) return false;
  if (mFd >= 0) {
    if (mError == 0) flush();
    closeKeepingHold();
  }
  if (mError == 0 && mWritten != mQueued) mError = EIO;
  if (mError == 0 && mTemporary[0] != '\0' && ::rename(mTemporary, mPath) != 0) {
    mError = errno;
  }
  if (mError != 0) removeTemporary();
  mTemporary[0] = '\0';  // renamed: it is the file now
  if (mFd >= 0) {
    ::close(mFd);  // the hold on the temporary file ends
    mFd = -1;
  }
  if (mError != 0) {
    const int64_t whole = mPlanned > mQueued ? mPlanned : mQueued;
    HUX_LOG(HUX_PRIO_ERROR, "write %s failed! wrote %lld of %lld bytes %s", mPath,
            static_cast<long long>(mWritten), static_cast<long long>(whole), strerror(mError));
    return false;
  }
  return true;
}

void FileSink::logOpenFailure() const { internal::logOpenFailure(mPath, strerror(mError)); }

bool temporaryName(const char* path, uint64_t slot, char* out, size_t size) {
  const char* slash = strrchr(path, '/');
  const size_t folderBytes = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
  const char* name = path + folderBytes;
  const size_t nameBytes = strlen(name);
  if (nameBytes > NAME_MAX) return false;
  const size_t keptBytes = nameBytes < kKeptNameBytes ? nameBytes : kKeptNameBytes;
  const int length = snprintf(out, size, "%.*s.%.*s.%016llx.tmp", static_cast<int>(folderBytes),
                              path, static_cast<int>(keptBytes), name,
                              static_cast<unsigned long long>(slot));
  return length > 0 && static_cast<size_t>(length) < size;
}

Leftover removeAbandoned(const char* name) {
  // Never written through: O_NONBLOCK stays, so a FIFO planted here cannot
  // make the open wait.
  int fd;
  do {
    fd = ::open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT ? Leftover::kNone : Leftover::kHeld;
  Leftover result = Leftover::kHeld;
  struct stat opened;
  // Its writer's lock went with the writer: a lock we get means none is left.
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Renamed over its dump, or removed, since it was opened: gone already.
    if (!isNamed(fd, name)) {
      result = Leftover::kNone;
    } else if (::unlink(name) == 0) {
      result = Leftover::kRemoved;
    }
  }
  ::close(fd);
  return result;
}

bool writeFile(const char* path, const void* data, size_t size, WriteMode mode) {
  FileSink file(path, mode, static_cast<int64_t>(size));
  if (!file.isOpen()) {
    file.logOpenFailure();
    return false;
  }
  file.append(data, size);
  return file.finish();
}

}  // namespace internal
}  // namespace hux
