// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to BinData::load as a file, then fetches every name
// the file holds and reads every byte of each entry's data, so an index
// pointing outside the file image shows under ASan.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hux/hux_bindata.h"
#include "hux/hux_debug.h"
#include "utils/hux_bindata_format.h"

namespace {

int g_fd = -1;
std::string* g_path = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hux::Default::getDebugger()->mLogLevel = 0;  // every rejected input would log a line
  g_fd = memfd_create("bindata_fuzz", MFD_CLOEXEC);
  if (g_fd < 0) return -1;
  g_path = new std::string("/proc/self/fd/" + std::to_string(g_fd));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_fd < 0) return 0;
  if (ftruncate(g_fd, 0) != 0) return 0;
  if (size > 0 && pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  hux::BinData bin(*g_path);
  // The names as stored, up to the first malformed entry.
  std::vector<std::string> names;
  hux::internal::BinHead head;
  hux::internal::walkBinImage(data, size, head,
                              [&](const hux::internal::BinItemHead& item, const uint8_t*, uint64_t) {
                                names.emplace_back(item.name);
                                return names.size() < 4096;
                              });
  names.emplace_back("");
  volatile uint8_t sink = 0;
  for (const std::string& name : names) {
    hux::BinData::BinDataInfo info = bin.get(name);
    if (info.data == nullptr) continue;
    uint64_t bytes = 0;
    if (!hux::internal::binDataSize(info, bytes)) __builtin_trap();  // load let a bad entry in
    const auto* p = static_cast<const uint8_t*>(info.data);
    for (uint64_t i = 0; i < bytes; ++i) sink = sink + p[i];
  }
  hux::BinData::BinDataInfo scratch{};
  bin.set("x", scratch);
  return 0;
}
