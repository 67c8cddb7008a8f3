// SPDX-License-Identifier: Apache-2.0
// System properties, the version record, the load-time routine and core
// binding.
#include "hux/hux_utils.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hux/hux_debug.h"
#include "platform/platform_calls.h"
#include "utils/hux_build_time.h"

// The build names the moment the record reports (CMake: the build tree's
// first configuration or SOURCE_DATE_EPOCH; Android.bp: a fixed moment).
#ifndef HUX_BUILD_EPOCH
#error "HUX_BUILD_EPOCH is not defined: the build passes the build time as seconds since 1970, UTC (-DHUX_BUILD_EPOCH=...)"
#endif
static_assert(HUX_BUILD_EPOCH >= 0 && HUX_BUILD_EPOCH <= hux::internal::kBuildEpochMax,
              "HUX_BUILD_EPOCH lies outside the years 1970 to 9999");

namespace {
constexpr hux::internal::BuildTimeText kBuildTime = hux::internal::buildTimeText(HUX_BUILD_EPOCH);
}  // namespace

extern "C" const hux::AlgoBaseVersion g_algo_base_version = {
    1, 1, 16, 0, "libxamo_algo_utils V1.1.16", kBuildTime.text,
};

namespace hux {

// Zero-initialised storage, so it adds no initialiser of its own: the
// load-time routine below constructs the Debugger in it, and nothing ever
// destroys it.
internal::DebuggerStorage g_default_debugger;

}  // namespace hux

// Modules compiled against the earlier header reach the default Debugger by
// the names of the function-local static of its inline accessor and of that
// static's one-time guard. The library exports both names: the first is the
// same object as hux::g_default_debugger, the second a guard that the
// load-time routine sets once the object is built, so such a module never
// builds a Debugger of its own over it. Plain global symbols, on every
// compiler: which definition a module binds to is decided by the loader's
// lookup order alone, as on a device (see docs/device_build.md).
alignas(8) unsigned char g_earlier_default_debugger_guard[8]
    __asm__("_ZGVZN3hux7Default11getDebuggerEvE18g_default_debugger")
    __attribute__((visibility("default")));
extern hux::internal::DebuggerStorage g_earlier_default_debugger
    __asm__("_ZZN3hux7Default11getDebuggerEvE18g_default_debugger")
    __attribute__((alias("_ZN3hux18g_default_debuggerE"), visibility("default")));

namespace {
// The library's own addresses of both, whoever interposes the exported names.
extern hux::internal::DebuggerStorage g_own_debugger
    __attribute__((alias("_ZN3hux18g_default_debuggerE")));
extern unsigned char g_own_guard[8]
    __attribute__((alias("_ZGVZN3hux7Default11getDebuggerEvE18g_default_debugger")));
}  // namespace

namespace hux {

std::string getStringProperty(const std::string& key, const std::string& defaultValue) {
  char value[PROP_VALUE_MAX] = {0};
  int length = __system_property_get(key.c_str(), value);
  if (length < 1) return defaultValue;
  return std::string(value, strnlen(value, sizeof(value) - 1));
}

int getIntProperty(const std::string& key, int defaultValue) {
  return atoi(getStringProperty(key, std::to_string(defaultValue)).c_str());
}

long getLongProperty(const std::string& key, long defaultValue) {
  return atol(getStringProperty(key, std::to_string(defaultValue)).c_str());
}

float getFloatProperty(const std::string& key, float defaultValue) {
  return static_cast<float>(atof(getStringProperty(key, std::to_string(defaultValue)).c_str()));
}

void setStringProperty(const std::string& key, const std::string& value) {
  __system_property_set(key.c_str(), value.c_str());
}

void setIntProperty(const std::string& key, int value) {
  setStringProperty(key, std::to_string(value));
}

void setLongProperty(const std::string& key, long value) {
  setStringProperty(key, std::to_string(value));
}

void setFloatProperty(const std::string& key, float value) {
  setStringProperty(key, std::to_string(value));
}

void bindingCores(int beg, int end) {
  cpu_set_t cores;  // 1024 bits
  CPU_ZERO(&cores);
  if (beg <= end) {
    // Only 0..1023 can be in the set; numbers outside are skipped.
    int first = std::max(beg, 0);
    int last = std::min(end, CPU_SETSIZE - 1);
    for (int core = first; core <= last; ++core) CPU_SET(core, &cores);
  }
  sched_setaffinity(0, sizeof(cores), &cores);
  HUX_LOG(HUX_PRIO_INFO, "bindingCores beg %d end %d result 0x%x", beg, end, sched_getcpu());
}

namespace {

// The library's only static initialiser: constructs the default Debugger,
// sets the log level from its property, then writes the version line.
struct LoadTimeRoutine {
  LoadTimeRoutine() {
    Debugger* debugger = new (&g_default_debugger) Debugger();
    // The earlier names are this library's storage. An executable that
    // copied hux::g_default_debugger into itself (a copy relocation: host
    // builds only, a device loader refuses them) moved the Debugger away
    // from it; then the guard stays clear and an earlier module builds its
    // own, as it did before.
    if (static_cast<void*>(debugger) == static_cast<void*>(&g_own_debugger)) {
      __atomic_store_n(&g_own_guard[0], 1, __ATOMIC_RELEASE);
    }
    debugger->setLogLevel(3, "vendor.xamo.algo_base.log_level");
    HUX_LOG(HUX_PRIO_INFO, "debugger %p logLevel %d algo_utils version is %s %s",
            static_cast<void*>(debugger), internal::defaultLogLevel(),
            "libxamo_algo_utils V1.1.16.0", g_algo_base_version.buildTime);
  }
};

const LoadTimeRoutine g_load_time_routine;

}  // namespace

}  // namespace hux
