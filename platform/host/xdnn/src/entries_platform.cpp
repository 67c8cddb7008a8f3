// SPDX-License-Identifier: Apache-2.0
// Platform entry points: version, platform contexts, GPU kernels.
#include <cstdlib>
#include <new>

#include "entries_common.h"

using namespace xdnn_host;

namespace {

// Static storage keeps the pointer that xdnnGetVersion returns valid for as long as the library is
// loaded.
constexpr const char kVersion[] = "1.0.0 host";
// Has to agree with the leading number of kVersion, otherwise xdnnCheckVersion would refuse the
// runtime's own version text.
constexpr long kMajorVersion = 1;

}  // namespace

XDNN_HOST_EXPORT const char* xdnnGetVersion(void) {
  Call call(kEntry_xdnnGetVersion);
  if (call.failed()) return nullptr;
  return kVersion;
}

// Compatible when the text's major version is this runtime's.
XDNN_HOST_EXPORT int xdnnCheckVersion(const char* version) {
  Call call(kEntry_xdnnCheckVersion, version);
  if (call.failed()) return call.code();
  if (version == nullptr) return XDNN_ERR_INVALID_ARGUMENT;
  char* end = nullptr;
  // Parsing stops at the first character that is no digit, so "1.7" gives 1 and passes, while
  // "2.0" is unsupported. With "v1" nothing is parsed, `end` stays at the start and the text is an
  // invalid argument.
  long major = strtol(version, &end, 10);
  if (end == version) return XDNN_ERR_INVALID_ARGUMENT;
  return major == kMajorVersion ? XDNN_OK : XDNN_ERR_UNSUPPORTED;
}

XDNN_HOST_EXPORT int xdnnPlatformInit(void** handle, int type, bool flag) {
  Call call(kEntry_xdnnPlatformInit, handle, type, flag);
  if (call.failed()) return call.code();
  if (handle == nullptr || type < 0) return XDNN_ERR_INVALID_ARGUMENT;
  std::unique_ptr<Platform> platform(new (std::nothrow) Platform{type, flag});
  if (!platform) return XDNN_ERR_NO_MEMORY;
  State& state = call.state();
  // Tracking and the handle both read the pointer before the move below empties it. The caller's
  // handle is written only on this path, so a refused call leaves it unchanged.
  state.track(platform.get(), Kind::kPlatform, false);
  *handle = platform.get();
  state.platforms.push_back(std::move(platform));
  return XDNN_OK;
}

XDNN_HOST_EXPORT int xdnnPlatformUninit(void* handle) {
  Call call(kEntry_xdnnPlatformUninit, handle);
  if (call.failed()) return call.code();
  State& state = call.state();
  const ObjectRecord* record = state.find(handle);
  // The kind matters as well: a live net's handle is found too, but must not be removed as a
  // platform.
  if (record == nullptr || record->kind != Kind::kPlatform) return XDNN_ERR_INVALID_ARGUMENT;
  // Untracked while the object still exists, so no record is left pointing at freed memory.
  state.untrack(handle);
  for (auto it = state.platforms.begin(); it != state.platforms.end(); ++it) {
    if (it->get() == handle) {
      state.platforms.erase(it);
      // The erase invalidates `it`, so the loop must end here.
      break;
    }
  }
  return XDNN_OK;
}

// Mode 7 builds the kernels, 8 prepares prebuilt ones; the host has no GPU,
// so both succeed and any other mode is refused.
XDNN_HOST_EXPORT int xdnnBuildOpenclKernels(int mode) {
  Call call(kEntry_xdnnBuildOpenclKernels, mode);
  if (call.failed()) return call.code();
  return mode == 7 || mode == 8 ? XDNN_OK : XDNN_ERR_INVALID_ARGUMENT;
}
