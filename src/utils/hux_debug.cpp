// Debugger settings and output. The dump operations live below the setters.
#include "hux/hux_debug.h"

#include "hux/hux_utils.h"
#include "image/hux_image_ops.h"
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



// ---------------------------------------------------------------------------
// Image dumps (dumpImage)
// ---------------------------------------------------------------------------



// ---------------------------------------------------------------------------
// Watermarks (addWatermark)
// ---------------------------------------------------------------------------

int Debugger::addWatermark(const std::string& text, const VImage& img, VPoint point, int scale,
                           bool rotate) const {
  if (mDumpLevel == 0) return HUX_OK;
  return internal::drawText(img, text, point, scale, rotate);
}


}  // namespace hux
