// SPDX-License-Identifier: Apache-2.0
// System services: typed system properties, the version record and binding
// the calling thread to CPU cores.
//
// All functions keep no state of their own and may be called from any thread.
// Property values hold at most 91 characters (the platform's limit).
#ifndef HUX_UTILS_H
#define HUX_UTILS_H

#include <cstdint>
#include <string>

#include "hux/hux_export.h"

namespace hux {

struct AlgoBaseVersion {
  int32_t major;
  int32_t minor;
  int32_t patch;
  int32_t build;
  const char* versionText;  // "libxamo_algo_utils V1.1.16"
  const char* buildTime;    // "Compiled on <date> at <time>"
};

// The property's text, or a copy of `defaultValue` when it is unset or empty.
HUX_EXPORT std::string getStringProperty(const std::string& key, const std::string& defaultValue);
// atoi/atol/atof of the property's text (or of the default's text when unset):
// leading digits of a mixed text count, text that is not a number gives 0.
HUX_EXPORT int getIntProperty(const std::string& key, int defaultValue);
HUX_EXPORT long getLongProperty(const std::string& key, long defaultValue);
// The default travels through its six-decimal text (0.0000001 comes back 0).
HUX_EXPORT float getFloatProperty(const std::string& key, float defaultValue);

// Write a property; a write the platform refuses is silently dropped.
HUX_EXPORT void setStringProperty(const std::string& key, const std::string& value);
HUX_EXPORT void setIntProperty(const std::string& key, int value);
HUX_EXPORT void setLongProperty(const std::string& key, long value);
HUX_EXPORT void setFloatProperty(const std::string& key, float value);  // six decimals

// Binds the calling thread to cores beg..end (both included, only 0..1023
// count). An empty or impossible set leaves the affinity as it was. Logs the
// CPU the thread runs on afterwards.
HUX_EXPORT void bindingCores(int beg, int end);

}  // namespace hux

// The library's version, 1.1.16.0.
extern "C" HUX_EXPORT const hux::AlgoBaseVersion g_algo_base_version;

#endif  // HUX_UTILS_H
