// SPDX-License-Identifier: Apache-2.0
// Logging, condition checks and the process-wide diagnostics settings.
//
// Every line the library writes goes through Default::logger (filtered by the
// default Debugger's log level) or huxAndroidLogPrint (never filtered). When
// the library loads, the default level is read from the integer property
// "vendor.xamo.algo_base.log_level" (3, info and above, when unset). Both
// format into fixed stack buffers and allocate nothing, and both may be called
// from any thread. A filtered HUX_LOG costs one comparison: nothing is
// formatted.
//
// The Debugger also carries the dump switch, directory and prefix that gate
// and name every debug dump (JSON documents, images, watermarks).
#ifndef HUX_DEBUG_H
#define HUX_DEBUG_H

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "hux/hux_export.h"

// Unfiltered log line under the tag "HUX_" + tag (cut to 31 characters) with a
// message of at most 2047 characters. Returns the log writer's result.
extern "C" HUX_EXPORT int huxAndroidLogPrint(int prio, const char* tag, const char* fmt, ...)
    HUX_PRINTF_FORMAT(3, 4);

namespace hux {

// Android log priorities.
enum LogPriority : int {
  HUX_PRIO_VERBOSE = 2,
  HUX_PRIO_DEBUG = 3,
  HUX_PRIO_INFO = 4,
  HUX_PRIO_WARN = 5,
  HUX_PRIO_ERROR = 6,
  HUX_PRIO_FATAL = 7,
};

// Integer statuses shared by the library's operations. Values not listed here
// are platform or runtime codes passed on unchanged.
constexpr int HUX_OK = 0;
constexpr int HUX_ERR_NOT_MADE = 2;      // a runtime object or tensor entry was not made
constexpr int HUX_ERR_CHECK = 3;         // failed check, count mismatch, nothing found for a key
constexpr int HUX_ERR_UNSUPPORTED = 4;   // not available or not supported
constexpr int HUX_ERR_NO_MEMORY = 5;     // no memory for an image, a tensor or a LoRA buffer
constexpr int HUX_ERR_NOT_READY = 6;     // no engine, handler or container; tensor already has memory
constexpr int HUX_ERR_FILE = 18;         // a file failed to open, read or be created

constexpr const char* HUX_LOG_TAG = "ALGO_BASE";

class JsonWriter;
struct VImage;
struct VImageF;
struct VPoint;

// Diagnostics settings. One default instance serves the process (see
// Default::getDebugger). The log level is read and written as a relaxed
// atomic by the library, so setLogLevel may run while other threads log; a
// caller that changes the level while threads run goes through setLogLevel.
// The dump settings are plain fields that callers set before their worker
// threads start.
class HUX_EXPORT Debugger {
 public:
  Debugger() : mLogLevel(3), mDumpLevel(0) {}
  ~Debugger() {}

  // Sets mLogLevel to `level`, or to the integer property `propKey` when that
  // is set to anything but -1 (text that is not a number gives 0).
  void setLogLevel(int level, const std::string& propKey);
  // Reads the dump switch from the integer property `propKey` (0 when unset)
  // and logs the new value. An empty key changes nothing.
  void setDumpEnable(const std::string& propKey);
  // Dump directory, without a trailing '/'. Empty text keeps the old value.
  void setDumpPath(const std::string& path);
  // Text in front of every dump file name. Empty text keeps the old value.
  void setDumpFilePrefix(const std::string& prefix);

  // Writes one line unfiltered and returns the log writer's result.
  int printLog(int prio, const char* tag, const char* text) const;

  // Debug dumps. Each does nothing (empty path, or 0) while mDumpLevel is 0;
  // otherwise files are named mDumpPath + "/" + mDumpFilePrefix + "_" + name.
  // dumpJsonFile appends ".json" and returns the path; dumpImage appends
  // "_<W>x<H>.<ext>" and returns the path also when writing failed (the
  // extension and bytes per format are listed in docs/images.md).
  //
  // A dump never damages what is there: it is written under a temporary
  // name beside its file (created exclusively, never through a link) and
  // renamed over the file once complete. A dump that fails (a full disk)
  // writes one line and leaves the earlier dump of the name whole; a link
  // planted under the name is replaced by the dump, never written through.
  // Files are opened write-only (a dump directory may grant writing files
  // but not reading them) and never wait on a FIFO.
  //
  // A process that dies in the middle of a dump (a crash, kill -9) leaves
  // the earlier dump whole and its unfinished file beside it, under the
  // hidden name "." + file name + "." + 16 hex digits + ".tmp", the digits
  // numbering the writers of one name at a time (0 for the first). Each
  // writer holds its file with a lock that dies with it, and the next dump
  // of the same name removes such files whose writer is gone, without
  // listing the folder: it tries the numbers from 0 up to the first free
  // one past its own (a few free ones, once it met a dead writer's file).
  // So however many crashes of one writer at a time, one leftover per name
  // at most remains, and none once a dump of the name completes. A file
  // that a live writer (another thread or process) holds is never touched.
  //
  // A dump whose file would exceed the process's file size limit
  // (RLIMIT_FSIZE) is refused before a byte is written: one line, "write
  // <path> failed! wrote 0 of <n> bytes File too large", and the earlier
  // dump stays. A write that still meets the limit fails the same way; the
  // SIGXFSZ it raises is held back on the dumping thread and consumed, so
  // the process lives even with the signal at its default.
  std::string dumpJsonFile(const std::string& name, const JsonWriter& writer) const;
  std::string dumpImage(const std::string& name, const VImage& img, bool raw) const;
  std::string dumpImage(const std::string& name, const VImageF& img, bool raw) const;
  // dumpImage checks the descriptor before it reads a byte: a negative or
  // zero width or height, rows longer than their stride, a plane outside
  // memory that can exist, a negative stride where the format's raw bytes
  // are one block, and a BMP whose file would not fit the format's 32-bit
  // sizes are refused with one error line and no file. A negative stride
  // with a positive height is a bottom-up frame (data[0] its top row) for
  // BMP files and NV12/NV21 rows. A null second or third plane (chroma)
  // where the format writes one is not a refusal: each such plane gives the
  // check line "check cond '!filepath.empty() && buff != NULL && buffsize >
  // 0' failed!" and is left out, and the planes that are there are written
  // in their order. addWatermark also draws into bottom-up
  // frames (a negative stride[0] of at least the width in magnitude,
  // data[0] at the top row).
  int addWatermark(const std::string& text, const VImage& img, VPoint point, int scale,
                   bool rotate) const;

  int mLogLevel;              // a line of priority p is written when mLogLevel >= 7 - p
  int mDumpLevel;             // 0: dumps off; any other value: dumps on
  std::string mDumpPath;
  std::string mDumpFilePrefix;
};

namespace internal {
// Room for one Debugger, with no constructor or destructor of its own.
struct DebuggerStorage {
  alignas(Debugger) unsigned char bytes[sizeof(Debugger)];
};
}  // namespace internal

// The default Debugger: one definition inside the library, so every module
// reaches the same instance whichever compiler built it and however it was
// loaded, and any use of the inline accessor below records the library as a
// needed dependency. The library's load-time routine constructs it before
// any module's code runs; it is never destroyed, so logging from a static
// destructor or from a thread still running at exit keeps working. Reach it
// through Default::getDebugger().
extern HUX_EXPORT internal::DebuggerStorage g_default_debugger;

class HUX_EXPORT Default {
 public:
  // The process-wide Debugger. Never null.
  static Debugger* getDebugger() {
    return std::launder(reinterpret_cast<Debugger*>(&g_default_debugger));
  }

  // Filters by the default Debugger's level, formats into a 1024-byte stack
  // buffer (at most 1023 characters reach the log) and writes through
  // Debugger::printLog. Returns 0 for a filtered line.
  static int logger(int prio, const char* tag, const char* fmt, ...) HUX_PRINTF_FORMAT(3, 4);
};

namespace internal {
// The default Debugger's level: one relaxed load, a plain load on every
// target, and no data race with a thread in setLogLevel.
inline int defaultLogLevel() {
  return __atomic_load_n(&Default::getDebugger()->mLogLevel, __ATOMIC_RELAXED);
}
}  // namespace internal

inline int Default::logger(int prio, const char* tag, const char* fmt, ...) {
  if (internal::defaultLogLevel() < 7 - prio) return 0;
  char text[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  return getDebugger()->printLog(prio, tag, text);
}

namespace internal {
// Part of a path after its last '/', evaluated at compile time for __FILE__.
constexpr const char* baseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}
}  // namespace internal

}  // namespace hux

#if defined(__FILE_NAME__)
#define HUX_FILE_BASENAME __FILE_NAME__
#else
#define HUX_FILE_BASENAME                                           \
  ([]() constexpr -> const char* {                                  \
    constexpr const char* hux_base = ::hux::internal::baseName(__FILE__); \
    return hux_base;                                                \
  }())
#endif

// Log statement: tag "ALGO_BASE", message head "[file:line] ". The level is
// tested before any argument is evaluated.
#define HUX_LOG(prio, fmt, ...)                                                      \
  do {                                                                               \
    if (::hux::internal::defaultLogLevel() >= 7 - (prio)) {                          \
      ::hux::Default::logger((prio), ::hux::HUX_LOG_TAG, "[%s:%d] " fmt,             \
                             HUX_FILE_BASENAME, __LINE__, ##__VA_ARGS__);            \
    }                                                                                \
  } while (0)

// Check statement: when `cond` is false, logs "[file:line] check cond '<cond>'
// failed!" at error level and returns `ret` from the enclosing function.
#define HUX_CHECK(cond, ret)                                                  \
  do {                                                                        \
    if (!(cond)) {                                                            \
      HUX_LOG(::hux::HUX_PRIO_ERROR, "check cond '%s' failed!", #cond);       \
      return ret;                                                             \
    }                                                                         \
  } while (0)

#endif  // HUX_DEBUG_H
