// SPDX-License-Identifier: Apache-2.0
// Debugger settings and output. The dump operations live below the setters.
#include "hux/hux_debug.h"

#include <exception>

#include "hux/hux_json.h"
#include "hux/hux_utils.h"
#include "image/hux_image_formats.h"
#include "image/hux_image_ops.h"
#include "platform/platform_calls.h"
#include "utils/hux_file_io.h"
#include "utils/hux_json_text.h"

namespace hux {

void Debugger::setLogLevel(int level, const std::string& propKey) {
  int newLevel = level;
  if (!propKey.empty()) {
    int fromProperty = getIntProperty(propKey, -1);
    if (fromProperty != -1) newLevel = fromProperty;
  }
  // Threads may be logging: the level is stored whole, as HUX_LOG loads it.
  __atomic_store_n(&mLogLevel, newLevel, __ATOMIC_RELAXED);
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
// Dumps (dumpJsonFile, dumpImage). Each writes under a temporary name beside
// its file and renames it over the file once complete (the file layer's
// WriteMode::kReplace): a failed dump leaves the earlier one whole, and a
// link planted under the dump's name is replaced, never written through.
// The path is returned also when writing failed; the failure has its line.
// ---------------------------------------------------------------------------

namespace {

// One dump of `operation`: `write` writes the file named mDumpPath + "/" +
// mDumpFilePrefix + "_" + name + tail(), whose path is returned (also when
// writing failed). Building the texts may throw: one line, empty path.
template <typename Tail, typename Write>
std::string dumpNamed(const Debugger& debugger, const char* operation, const std::string& name,
                      Tail tail, Write write) {
  try {
    std::string path = debugger.mDumpPath + "/" + debugger.mDumpFilePrefix + "_" + name + tail();
    write(path);
    return path;
  } catch (const std::exception& e) {
    HUX_LOG(HUX_PRIO_ERROR, "%s %s failed! %s", operation, name.c_str(), e.what());
    return std::string();
  }
}

}  // namespace

std::string Debugger::dumpJsonFile(const std::string& name, const JsonWriter& writer) const {
  if (mDumpLevel == 0) return std::string();
  return dumpNamed(
      *this, "dumpJsonFile", name, [] { return std::string(".json"); },
      [&writer](const std::string& path) {
        internal::writeJsonDocument(writer.root(), path, internal::WriteMode::kReplace);
      });
}

std::string Debugger::dumpImage(const std::string& name, const VImage& img, bool raw) const {
  if (mDumpLevel == 0) return std::string();
  return dumpNamed(
      *this, "dumpImage", name,
      [&img, raw] {
        return "_" + std::to_string(img.width) + "x" + std::to_string(img.height) + "." +
               internal::imageFormat(img.format).dumpExtension(raw);
      },
      [&img, raw](const std::string& path) { internal::dumpImg(img, path, raw); });
}

std::string Debugger::dumpImage(const std::string& name, const VImageF& img, bool raw) const {
  if (mDumpLevel == 0) return std::string();
  VImage plain{};
  plain.format = img.format;
  plain.width = img.width;
  plain.height = img.height;
  for (int i = 0; i < 4; ++i) {
    plain.data[i] = img.data[i];
    plain.stride[i] = img.stride[i];
  }
  return dumpImage(name, plain, raw);
}

// ---------------------------------------------------------------------------
// Watermarks (addWatermark)
// ---------------------------------------------------------------------------

int Debugger::addWatermark(const std::string& text, const VImage& img, VPoint point, int scale,
                           bool rotate) const {
  if (mDumpLevel == 0) return HUX_OK;
  return internal::drawText(img, text, point, scale, rotate);
}

}  // namespace hux
