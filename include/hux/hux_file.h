// SPDX-License-Identifier: Apache-2.0
// File helpers: size, whole-file read and write, creating a file by path,
// path splitting, and a reader that owns the whole file in memory.
//
// Nothing throws; every failure writes one log line and is reported by the
// result. No shared state: any thread may call these.
//
// No open ever waits: a FIFO without a writer (reads) or without a reader
// (writes, mkdir) fails at once instead of blocking the caller. Reads take
// regular files and block devices (a raw partition holding calibration data
// is sized by seeking to its end): a directory, FIFO, character device or
// socket fails like a file that cannot be opened, with the line "open <path>
// failed! not a regular file". Writes open write-only (a dump directory may
// grant writing files but not reading them) and may go to a device or a
// FIFO that has a reader.
//
// Reads go through file descriptors. A large read into a buffer that is not
// 64-byte aligned (any malloc'ed block) goes through a 256 KiB bounce buffer
// copied out with streaming stores (x86 hosts); FileReader buffers of 8 MiB
// and more are aligned for huge pages and advised to use them.
#ifndef HUX_FILE_H
#define HUX_FILE_H

#include <cstdint>
#include <string>

#include "hux/hux_export.h"

namespace hux {

// Paths given to mkdir, dirname and basename hold 1 to 255 characters.
constexpr int FILE_NAME_LEN = 256;

class HUX_EXPORT FileOps {
 public:
  // The file's size as the file system reports it (0 for procfs files), or
  // a block device's size; 0 when it cannot be opened or is neither a
  // regular file nor a block device; HUX_ERR_CHECK (3) for
  // an empty path (which shares the channel with a three-byte file).
  static long size(const std::string& filepath);
  // Reads the whole file into `buff` and returns the bytes read: the file's
  // size, or fewer when the file shrank meanwhile. 0 when it cannot be opened,
  // is refused as above or is larger than `buffsize` (then `buff` is
  // untouched); HUX_ERR_CHECK for bad arguments. A read error writes
  // "read <path> failed! <error>". A file that reports size 0 (procfs) reads
  // as empty: use FileReader for those.
  static long read(const std::string& filepath, void* buff, long buffsize);
  // Writes (or appends) `buffsize` bytes and returns `buffsize` only when all
  // of them reached the file and the flush and close succeeded; otherwise 0
  // after "write <path> failed! wrote <n> of <buffsize> bytes <error>" (a
  // full disk, /dev/full). A regular file that would outgrow the process's
  // RLIMIT_FSIZE is refused before it is opened (wrote 0, EFBIG's text),
  // so what it held stays; a write that meets the limit anyway fails with
  // EFBIG without SIGXFSZ ending the process. HUX_ERR_CHECK for bad
  // arguments.
  static long write(const std::string& filepath, const void* buff, long buffsize, bool append);
  // Creates an empty file at `fullpath` (no directories are made) by opening
  // it for appending, so an existing file keeps its contents. HUX_OK, or
  // HUX_ERR_FILE after the open message when the open fails (a directory, a
  // missing parent); HUX_ERR_CHECK for a bad path.
  static int mkdir(const std::string& fullpath);
  // Text before / after the last '/'; the whole path when it holds none.
  // Empty text for an empty path or one of 256 characters or more.
  static std::string dirname(const std::string& fullpath);
  static std::string basename(const std::string& fullpath);
};

// Reads a whole file into a heap buffer that it owns (C allocator, released
// with free by the destructor). `data` holds exactly `size` bytes, no
// terminating zero, and only bytes really read (fewer than the size taken
// first when the file shrank meanwhile); or it is null with `size` 0 (file
// missing, empty, unreadable or not a regular file, after one log line unless
// empty). A regular file that reports size 0 is read to its end, so procfs
// files come whole; a block device is read whole. Not copyable.
class HUX_EXPORT FileReader {
 public:
  explicit FileReader(const std::string& filepath);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  void* data;
  int64_t size;
};

}  // namespace hux

#endif  // HUX_FILE_H
