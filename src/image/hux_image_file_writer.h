// SPDX-License-Identifier: Apache-2.0
// Writes a file from many pieces through one open file descriptor.
//
// Image dumps write a file row by row. Opening the file once and handing the
// rows to the kernel in batches (writev) writes the same bytes as one write
// per row, at the cost of a single write of the packed image.
#ifndef HUX_IMAGE_HUX_IMAGE_FILE_WRITER_H
#define HUX_IMAGE_HUX_IMAGE_FILE_WRITER_H

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace hux {
namespace internal {

class ImageFileWriter {
 public:
  // Opens (creating or truncating) `path` write-only, never waiting on a
  // FIFO without a reader (see internal::openWithoutWaiting); nothing is
  // logged.
  explicit ImageFileWriter(const std::string& path);
  ~ImageFileWriter();  // closes the file if finish() was not called
  ImageFileWriter(const ImageFileWriter&) = delete;
  ImageFileWriter& operator=(const ImageFileWriter&) = delete;

  bool isOpen() const { return mFd >= 0; }
  // errno of the failed open or write, 0 while all is well.
  int error() const { return mError; }
  // Bytes handed in so far and bytes that reached the file.
  int64_t queued() const { return mQueued; }
  int64_t written() const { return mWritten; }

  // Queues `size` bytes at `data`; the memory must stay valid until the next
  // flush (at the latest finish()). Empty pieces are ignored.
  void append(const void* data, size_t size);
  // Queues `size` zero bytes.
  void appendZeros(size_t size);
  // Writes what is queued and closes the file. True when every queued byte
  // reached the file and the close succeeded.
  bool finish();

 private:
  static constexpr int kBatch = 512;  // below IOV_MAX (1024 on Linux)
  void flush();

  int mFd;
  int mError;
  int mCount;
  int64_t mQueued;
  int64_t mWritten;
  iovec mPieces[kBatch];
};

}  // namespace internal
}  // namespace hux

#endif  // HUX_IMAGE_HUX_IMAGE_FILE_WRITER_H
