// SPDX-License-Identifier: Apache-2.0
// Share buffers from the platform's share-buffer allocator.
//
// A share buffer is memory handed out together with a file descriptor, so
// that hardware and other processes can map it, with CPU-cache
// synchronisation around CPU access. Each IonHelper owns one allocation
// handler of the platform allocator, created and tagged with the helper's
// name at construction and released at destruction. The allocator's entry
// points are loaded once per process, from libxamo.mempool.so or, failing
// that (missing, or lacking a required entry), from
// libxamo_platform_common.so. setShareBufTAG is optional and looked up in
// libxamo.mempool.so only. A missing allocator is logged once and leaves
// every helper invalid. The library opened is never closed, so a helper
// released by a static destructor or a thread still running at exit still
// reaches it.
//
// Thread-safety: the helper has no mutable state after construction and
// takes no lock; concurrent calls on one helper reach the platform allocator
// concurrently and are as safe as it is.
#ifndef HUX_ION_HELPER_H
#define HUX_ION_HELPER_H

#include <memory>

#include "hux/hux_debug.h"  // the status values
#include "hux/hux_export.h"

namespace hux {

struct IonHelperData;

class HUX_EXPORT IonHelper {
 public:
  // Creates a handler and tags it with `name` (at most 63 characters are
  // kept; "default" for null) when the platform supports tags. When no
  // handler can be made, one error line is written and the helper is
  // invalid.
  explicit IonHelper(const char* name);
  // Releases the handler. Buffers still outstanding are not released: give
  // each back through free() first.
  ~IonHelper();

  IonHelper(const IonHelper&) = delete;
  IonHelper& operator=(const IonHelper&) = delete;

  // True when the helper holds a handler.
  bool valid() const;

  // Allocates a cached share buffer of `size` bytes: the platform stores its
  // descriptor in `fd` and its address in `*data`. Returns the platform's
  // status (0 success), or HUX_ERR_NOT_READY on an invalid helper, which
  // touches neither `fd` nor `data`.
  int malloc(int size, int& fd, void** data) const;
  // Releases a buffer from malloc() of this helper, given by its descriptor
  // and address. Platform status, or HUX_ERR_NOT_READY on an invalid helper.
  int free(int& fd, void** data) const;
  // Cache synchronisation of the buffer behind `fd`: syncBeg before the CPU
  // accesses it, syncEnd after. Platform status, or HUX_ERR_NOT_READY on an
  // invalid helper.
  int syncBeg(int& fd) const;
  int syncEnd(int& fd) const;

 private:
  std::unique_ptr<IonHelperData> mData;  // null when no handler was made
};

}  // namespace hux

#endif  // HUX_ION_HELPER_H
