// Debugger settings and output. The dump operations live below the setters.
#include "hux/hux_debug.h"

#include "hux/hux_utils.h"
#include "internal/json_text.h"
#include "platform/platform_calls.h"

namespace hux {

void Debugger::setLogLevel(int level, const std::string& propKey) {
  if (propKey.empty()) {
    mLogLevel = level;
    return;
  }
  int fromProperty = getIntProperty(propKey, -1);
  mLogLevel = (fromProperty == -1) ? level : fromProperty;
}

void Debugger::setDumpEnable(const std::string& propKey) {
  if (propKey.empty()) return;
  mDumpLevel = getIntProperty(propKey, 0);
  HUX_LOG(HUX_PRIO_INFO, "this %p mDumpLevel %d", static_cast<const void*>(this), mDumpLevel);
}

void Debugger::setDumpPath(const std::string& path) {
  if (!path.empty()) mDumpPath = path;
}

void Debugger::setDumpFilePrefix(const std::string& prefix) {
  if (!prefix.empty()) mDumpFilePrefix = prefix;
}

int Debugger::printLog(int prio, const char* tag, const char* text) const {
  return __x_android_log_write(prio, tag, text);
}

// ---------------------------------------------------------------------------
// JSON dump (dumpJsonFile)
// ---------------------------------------------------------------------------

// Path building and the write live beside the writer, whose lines they share.
std::string Debugger::dumpJsonFile(const std::string& name, const JsonWriter& writer) const {
  return internal::dumpJsonIntoDumpDir(*this, name, writer);
}

// ---------------------------------------------------------------------------
// Image dumps (dumpImage)
// ---------------------------------------------------------------------------



// ---------------------------------------------------------------------------
// Watermarks (addWatermark)
// ---------------------------------------------------------------------------



}  // namespace hux
