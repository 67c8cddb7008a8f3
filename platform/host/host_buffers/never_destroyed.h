// SPDX-License-Identifier: Apache-2.0
// The state of a memory stand-in: built when the library loads, never
// destroyed, since a caller's static destructor or a thread still running at
// exit may call in after the exit report. Built in static storage, so that a
// copy that is loaded and rejected (then unloaded) leaves no heap block.
#ifndef XAMO_HOST_NEVER_DESTROYED_H
#define XAMO_HOST_NEVER_DESTROYED_H

#include <new>

namespace xamo_host {

template <typename T>
class NeverDestroyed {
 public:
  NeverDestroyed() : mObject(new (mStorage) T) {}
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() { return *mObject; }

 private:
  alignas(T) unsigned char mStorage[sizeof(T)];
  T* mObject;
};

}  // namespace xamo_host

#endif  // XAMO_HOST_NEVER_DESTROYED_H
