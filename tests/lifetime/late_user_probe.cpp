// SPDX-License-Identifier: Apache-2.0
// A module-global object made before the first use of a platform table,
// whose destructor uses that table at exit: after main has returned, while
// the process's other static objects are being destroyed. Exits 0 when the
// destructor's calls reached the platform library and released everything;
// a crash, or 1 with a line on stderr, otherwise.
//   late_user_probe pool | share | trace | xdnn
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/standin_hooks.h"
#include "hux/hux_ion_helper.h"
#include "hux/hux_memory.h"
#include "hux/hux_trace.h"
#include "hux/hux_utils.h"
#include "hux/xdnn_helper.h"
#include "xamolog/xamolog.h"
#include "xdnn/xdnn_builders.h"
#ifdef LATE_USER_WITH_HOST_RUNTIME
#include "model_format.h"
#include "model_text.h"
#endif

namespace {

[[noreturn]] void failAtExit(const char* what) {
  fprintf(stderr, "probe failed: %s\n", what);
  _exit(1);
}

// A counting hook of a stand-in the library opened; -1 when it is missing.
int standInCount(const char* library, const char* hook) {
  auto count = xamo_test::findHook<int (*)()>(library, hook);
  return count != nullptr ? count() : -1;
}

int g_pool;  // any non-null pointer is a pool handle to the stand-in

// Holds what main made; gives it back in its destructor.
struct LateUser {
  std::string mode;
  std::unique_ptr<hux::MemAlloctor> allocator;
  void* poolBuffer = nullptr;
  std::unique_ptr<hux::IonHelper> ionHelper;
  int shareFd = -1;
  void* shareData = nullptr;
  std::unique_ptr<hux::XDNNHelper> xdnn;

  ~LateUser() {
    if (mode == "pool") releasePoolBuffer();
    if (mode == "share") releaseShareBuffer();
    if (mode == "trace") traceOnceMore();
    if (mode == "xdnn") releaseRuntimeObjects();
  }

  void releasePoolBuffer() {
    allocator->syncBeg(poolBuffer);
    allocator->syncEnd(poolBuffer);
    allocator->free(poolBuffer);
    if (standInCount(xamo_test::kMemPoolLib, "xamo_mempool_host_outstanding_buffers") != 0) {
      failAtExit("pool buffer not released");
    }
  }

  void releaseShareBuffer() {
    if (ionHelper->free(shareFd, &shareData) != 0) failAtExit("share buffer free");
    ionHelper.reset();
    if (standInCount(xamo_test::kMemPoolLib, "xamo_mempool_host_outstanding_share_buffers") != 0 ||
        standInCount(xamo_test::kMemPoolLib, "xamo_mempool_host_outstanding_handlers") != 0) {
      failAtExit("share buffer or handler not released");
    }
  }

  // A usable table writes the section's Beg and End lines.
  static void traceOnceMore() {
    static int sectionLines = 0;
    xamolog_set_sink(
        [](void*, int, const char*, const char* text) {
          if (strncmp(text, "late scope trace...", 19) == 0) ++sectionLines;
        },
        nullptr);
    {
      hux::ScopeTrace section("late");
      hux::ScopeTrace::traceInt64Body("late.counter", 2);
      hux::ScopeTrace::traceAsyncBegBody("late.async", 9);
      hux::ScopeTrace::traceAsyncEndBody("late.async", 9);
    }
    xamolog_set_sink(nullptr, nullptr);
    if (sectionLines != 2) failAtExit("the trace table was unusable");
  }

  void releaseRuntimeObjects() {
    if (xdnn->deinit() != 0) failAtExit("deinit");
    xdnn.reset();
    if (standInCount(xamo_test::kRuntimeLib, "xdnn_host_live_tensors") != 0 ||
        standInCount(xamo_test::kRuntimeLib, "xdnn_host_live_nets") != 0) {
      failAtExit("runtime objects not released");
    }
  }
};

// Constructed before main, so before any table exists: destroyed after
// every table a later first use built.
LateUser g_late_user;

int usePool() {
  g_late_user.allocator.reset(new hux::MemAlloctor(&g_pool, "late", "exit"));
  int fd = -1;
  int offset = 0;
  void* data = nullptr;
  g_late_user.poolBuffer = g_late_user.allocator->malloc(4096, fd, &data, offset);
  return g_late_user.poolBuffer != nullptr && fd >= 0 ? 0 : 1;
}

int useShareBuffers() {
  g_late_user.ionHelper.reset(new hux::IonHelper("late"));
  if (!g_late_user.ionHelper->valid()) return 1;
  return g_late_user.ionHelper->malloc(4096, g_late_user.shareFd, &g_late_user.shareData);
}

int useTrace() {
  hux::setIntProperty("vendor.xamo.algo.trace", 1);
  hux::ScopeTrace section("first");
  return 0;
}

int useRuntime(const char* modelPath) {
#ifndef LATE_USER_WITH_HOST_RUNTIME
  (void)modelPath;
  fprintf(stderr, "built without the host inference runtime\n");
  return 1;
#else
  // One float32 input and output of 1x4x4x3: out = in * 2 + 1.
  xdnn_host::Model model;
  std::string why;
  if (!xdnn_host::parseModelText("graph\n"
                                 "input in 1 4 4 3 float32\n"
                                 "output out 1 4 4 3 float32\n"
                                 "op scale_bias in out 2 2 2 1 1 1\n",
                                 model, why)) {
    fprintf(stderr, "model: %s\n", why.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = xdnn_host::encodeModel(model);
  FILE* file = fopen(modelPath, "wb");
  if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return 1;
  fclose(file);

  g_late_user.xdnn.reset(new hux::XDNNHelper(1));
  return g_late_user.xdnn->init(xamo_test::initParam(modelPath, 1));
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  g_late_user.mode = mode;
  int result = 2;
  if (mode == "pool") result = usePool();
  if (mode == "share") result = useShareBuffers();
  if (mode == "trace") result = useTrace();
  if (mode == "xdnn" && argc == 3) result = useRuntime(argv[2]);
  if (result == 2) fprintf(stderr, "usage: %s pool|share|trace|xdnn <model file>\n", argv[0]);
  if (result != 0) {
    g_late_user.mode.clear();
    fprintf(stderr, "probe failed: %s returned %d\n", mode.c_str(), result);
  }
  return result;
}
