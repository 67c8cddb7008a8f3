// SPDX-License-Identifier: Apache-2.0
// Batched file writes for image dumps.
#include "image/hux_image_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "utils/hux_file_io.h"

namespace hux {
namespace internal {

namespace {

// Source of padding bytes; rows longer than this take several pieces.
constexpr size_t kZeroBlock = 4096;
const unsigned char kZeros[kZeroBlock] = {};

}  // namespace

ImageFileWriter::ImageFileWriter(const std::string& path)
    : mFd(-1), mError(0), mCount(0), mQueued(0), mWritten(0) {
  // Write-only, like FileOps::write: a dump directory may grant writing files
  // but not reading them.
  mFd = openWithoutWaiting(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (mFd < 0) mError = errno;
}

ImageFileWriter::~ImageFileWriter() {
  if (mFd >= 0) ::close(mFd);
}

void ImageFileWriter::append(const void* data, size_t size) {
  if (size == 0) return;
  mQueued += static_cast<int64_t>(size);
  if (mFd < 0 || mError != 0) return;
  mPieces[mCount].iov_base = const_cast<void*>(data);
  mPieces[mCount].iov_len = size;
  if (++mCount == kBatch) flush();
}

void ImageFileWriter::appendZeros(size_t size) {
  while (size > 0) {
    size_t piece = size < kZeroBlock ? size : kZeroBlock;
    append(kZeros, piece);
    size -= piece;
  }
}

void ImageFileWriter::flush() {
  iovec* next = mPieces;
  int left = mCount;
  mCount = 0;
  while (left > 0 && mError == 0) {
    ssize_t n = ::writev(mFd, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      mError = errno;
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

bool ImageFileWriter::finish() {
  if (mFd < 0) return false;
  if (mError == 0) flush();
  int fd = mFd;
  mFd = -1;
  if (::close(fd) != 0 && mError == 0) mError = errno;
  return mError == 0 && mWritten == mQueued;
}

}  // namespace internal
}  // namespace hux
