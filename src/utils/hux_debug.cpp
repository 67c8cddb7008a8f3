// SPDX-License-Identifier: Apache-2.0
// Debugger settings and output. The dump operations live below the setters.
#include "hux/hux_debug.h"

#include <exception>

#include "hux/hux_file.h"
#include "hux/hux_utils.h"
#include "image/hux_image_ops.h"
#include "utils/hux_json_text.h"
#include "platform/platform_calls.h"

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
// JSON dump (dumpJsonFile)
// ---------------------------------------------------------------------------

// Path building and the write live beside the writer, whose lines they share.
std::string Debugger::dumpJsonFile(const std::string& name, const JsonWriter& writer) const {
  return internal::dumpJsonIntoDumpDir(*this, name, writer);
}

// ---------------------------------------------------------------------------
// Image dumps (dumpImage)
// ---------------------------------------------------------------------------

namespace {

// File name extension of an image dump: raw formats by their layout, BMP
// for the formats the BMP writer takes, "img" for everything else.
const char* dumpExtension(int format, bool raw) {
  switch (format) {
    case IMG_FMT_B8G8R8:
      return raw ? "bgr" : "bmp";
    case IMG_FMT_R8G8B8:
      return raw ? "rgb" : "bmp";
    case IMG_FMT_GRAY:
      return raw ? "gray" : "bmp";
    case IMG_FMT_NV12:
      return "nv12";
    case IMG_FMT_NV21:
      return "nv21";
    default:
      return "img";
  }
}

}  // namespace

std::string Debugger::dumpImage(const std::string& name, const VImage& img, bool raw) const {
  if (mDumpLevel == 0) return std::string();
  try {
    std::string path = mDumpPath + "/" + mDumpFilePrefix + "_" + name + "_" +
                       std::to_string(img.width) + "x" + std::to_string(img.height) + "." +
                       dumpExtension(img.format, raw);
    const bool packedRaw = img.format == IMG_FMT_B8G8R8 || img.format == IMG_FMT_R8G8B8 ||
                           img.format == IMG_FMT_GRAY;
    if (raw && packedRaw) {
      FileOps::write(path, img.data[0], static_cast<long>(img.stride[0]) * img.height, false);
    } else {
      internal::dumpImg(img, path);
    }
    return path;
  } catch (const std::exception& e) {
    HUX_LOG(HUX_PRIO_ERROR, "dumpImage %s failed! %s", name.c_str(), e.what());
    return std::string();
  }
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
