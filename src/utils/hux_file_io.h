// SPDX-License-Identifier: Apache-2.0
// The library's file layer: every file the library reads or writes goes
// through here (FileOps, FileReader, BinData, the JSON reader and writer, the
// image dumps and the BMP writer).
//
// To read a file whole: FileSource opens it (regular files and block
// devices only, never waiting), tells its size and reads it into the
// caller's buffer or into one of its own. To write one: FileSink takes the
// pieces of a file and writes them through one descriptor, truncating,
// appending, or (for dumps) into a temporary file that replaces the target
// only once it is complete.
//
// The failure lines live here, once each: "open <path> failed! <error>",
// "open <path> failed! not a regular file", "read <path> failed! <error>",
// "<path> malloc <n> failed!" and "write <path> failed! wrote <n> of <m>
// bytes <error>". No state is shared between calls; any thread may use them.
#ifndef HUX_UTILS_HUX_FILE_IO_H
#define HUX_UTILS_HUX_FILE_IO_H

#include <sys/types.h>
#include <sys/uio.h>

#include <limits.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace hux {
namespace internal {

// open(2) of `path` with `flags` plus close-on-exec, retried when a signal
// interrupts it. The open itself never waits: O_NONBLOCK is added for it and
// cleared afterwards, so a FIFO opened for reading without a writer opens at
// once, one opened for writing without a reader fails at once (ENXIO), and
// later reads and writes block as usual. -1 with errno set on failure.
int openWithoutWaiting(const char* path, int flags, mode_t mode = 0666);

// A file opened to be read whole. Regular files and block devices are
// taken (a raw partition is sized by seeking to its end); a directory, FIFO,
// character device or socket is refused, since its size means nothing or
// reading it could wait for ever. A failed open writes its line. `path`
// must outlive the source. Nothing allocates but the buffers read into.
class FileSource {
 public:
  // Whether the source writes its failure lines, or leaves them to a caller
  // that writes one of its own kind from isOpen() and readFailed().
  enum class Lines { kWritten, kLeftToCaller };

  explicit FileSource(const char* path, Lines lines = Lines::kWritten);
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool isOpen() const { return mFd >= 0; }
  // True once a read failed, or readAll found no memory for its buffer.
  bool readFailed() const { return mReadFailed; }
  // The size the file system reports (0 for procfs files), or a block
  // device's size; 0 when not open.
  int64_t size() const { return mSize; }

  // Reads up to `count` bytes from the start of the file into `buff`,
  // retrying short reads, and returns the bytes read (fewer when the file
  // shrank). A failed read writes its line; the bytes read before it count.
  size_t readInto(void* buff, size_t count);

  // Reads the whole file into a heap buffer of its own (released with
  // free()): `size()` bytes, or to the end of the file when it reports no
  // size (procfs). Keeps only bytes really read; none leave `data` null.
  // False after the malloc line when no buffer could be had.
  bool readAll(void*& data, size_t& size);

 private:
  void noteReadFailure(int error);

  const char* mPath;
  int mFd;
  int64_t mSize;
  Lines mLines;
  bool mReadFailed;
};

// Reads `fd` from its position to its end into a heap buffer that grows as
// needed (released with free()), for files that report no size but have
// content (procfs). Returns true and sets `buffer` and `size` (null and 0
// when nothing was read); false with `size` set to the bytes it failed to
// allocate when memory ran out. `error` is the errno of a failed read (0
// when none); the bytes read before it are kept.
// `grow` resizes the buffer as realloc() does (tests make it fail).
bool readToEnd(int fd, void*& buffer, size_t& size, int& error,
               void* (*grow)(void*, size_t) = ::realloc);

// How a FileSink treats the file at its path.
enum class WriteMode {
  kTruncate,  // created, or emptied, and written from its start
  kAppend,    // created, or written after what it holds
  // Written under a temporary name beside the path, created exclusively and
  // never through a link, and renamed over the path once complete: the file
  // there (or a link planted there, which is replaced, not followed) stays as
  // it was until then, and a failed write leaves it so. A path naming a
  // device or FIFO is written directly: there is nothing to keep.
  //
  // The temporary names are numbered (temporaryName): a writer takes the
  // lowest number whose file is free and holds that file with an exclusive
  // flock until it is renamed or removed. A writer that dies (kill -9) drops
  // its lock with its descriptors and leaves its file; the next writer of
  // the same path removes every such file it meets (the numbers up to its
  // own and those past it up to a free one, or a few free ones once it met
  // such a file) and reuses the number. A file still locked is
  // another writer's, in this process or another, and is never touched, nor
  // is one that cannot be opened for writing (another user's) or that is
  // not a regular file. No folder is listed: a dump folder may grant
  // writing but not reading.
  kReplace,
};

// Numbers of the temporary names of one path: as many writers of one path
// at a time; one more finds them all taken and fails its open (EEXIST).
constexpr int kTemporarySlots = 128;

// One file written from many pieces through one descriptor. Pieces are
// handed to the kernel in batches (writev), so a file written row by row
// costs about one write of its bytes. Opening writes no line; the caller
// writes its own (logOpenFailure() or a line of its kind). `path` must
// outlive the sink. Nothing allocates, nothing throws.
class FileSink {
 public:
  // `planned`, when known, is the file's whole size: the failure line
  // counts against it even when writing stopped early, and a regular file
  // that would outgrow the process's RLIMIT_FSIZE is refused before
  // anything is opened or truncated: the sink counts as open, writes
  // nothing, and finish() fails with EFBIG. A write that still meets the
  // limit (a file that grew meanwhile, an unknown size) fails with EFBIG
  // too: SIGXFSZ, whose default ends the process, is held back on the
  // writing thread and the signal that write raised is consumed.
  FileSink(const char* path, WriteMode mode, int64_t planned = 0);
  // An unfinished file is abandoned: a temporary one removed, then closed.
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool isOpen() const { return mFd >= 0 || mRefused; }
  // errno of the failed open or write, 0 while all is well. Writers stop
  // handing in pieces once a write failed.
  int error() const { return mError; }
  bool failed() const { return mError != 0; }

  // Queues `size` bytes at `data`; the memory must stay valid until the
  // next flush (at the latest finish()). Empty pieces are ignored.
  void append(const void* data, size_t size);
  // Queues `size` zero bytes.
  void appendZeros(size_t size);
  // Writes what is queued, closes the file and, for kReplace, renames it
  // over the path (while still holding it). True when every byte reached the file; otherwise false
  // after the write line, with a temporary file removed.
  bool finish();
  // Bytes that reached the file so far.
  int64_t written() const { return mWritten; }

  // "open <path> failed! <error>" for a sink that did not open.
  void logOpenFailure() const;

 private:
  static constexpr int kBatch = 512;  // below IOV_MAX (1024 on Linux)
  void openReplacing();
  // Creates and holds temporary number `slot`, first removing a file there
  // whose writer is gone (then `crashed` is set). False when the number is
  // another writer's, or with mError set when no file can be created.
  bool takeTemporary(int slot, bool& crashed);
  bool exceedsSizeLimit(WriteMode mode) const;
  void flush();
  // Closes the written descriptor, taking its error (some file systems
  // report write-back failures only there); a temporary file stays held by
  // a duplicate, mFd then, until it is renamed or removed.
  void closeKeepingHold();
  void removeTemporary();

  const char* mPath;
  char mTemporary[PATH_MAX];  // kReplace: the name written, empty otherwise
  int mFd;
  int mError;
  bool mRefused;      // over the file size limit: nothing opened
  int64_t mSizeLimit;  // the process's file size limit, -1 for none
  int mCount;
  int64_t mPlanned;
  int64_t mQueued;
  int64_t mWritten;
  iovec mPieces[kBatch];
};

// The temporary name kReplace writes `path` under as writer number `slot`:
// the path's folder, a dot, the file's name (its first 233 bytes), a dot,
// the number in 16 hex digits and ".tmp", so that it stays within NAME_MAX
// and listings that skip dot files skip it. False (ENAMETOOLONG) when
// `path` names a file whose name exceeds NAME_MAX or when the name does not
// fit `size` bytes.
bool temporaryName(const char* path, uint64_t slot, char* out, size_t size);

// What became of a temporary file met by a writer (see kReplace).
enum class Leftover {
  kNone,     // no file under the name
  kHeld,     // a live writer's, or one that cannot be checked: left alone
  kRemoved,  // its writer was gone: removed
};
// Removes the temporary file `name` when no writer holds it any more.
Leftover removeAbandoned(const char* name);

// Writes `size` bytes to `path` in `mode` and returns true when all of them
// reached the file; a failed open or write writes its line.
bool writeFile(const char* path, const void* data, size_t size, WriteMode mode);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_FILE_IO_H
