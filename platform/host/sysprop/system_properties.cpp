// SPDX-License-Identifier: Apache-2.0
// Host stand-in of the platform property calls (platform/system_properties.h):
// a process-wide, thread-safe store, filled on first use from the file named
// by XAMO_PROPERTY_FILE (lines of key=value; blank lines and lines starting
// with '#' are skipped), so a property can be set before a process starts, as
// setprop does on a device.
//
// One switch for host tracing: when XAMO_TRACE_FILE names a trace file, the
// trace property starts at 1 (as after `setprop vendor.xamo.algo.trace 1`),
// unless the property file gives it a value.
//
// A property file that cannot be read is reported once, on stderr: every
// property then keeps its default (log level 3, dumps off), which would
// otherwise look like a file that sets nothing.
#include "platform/system_properties.h"
#include "platform/trace_switch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string trim(const std::string& text) {
  const char* space = " \t\r\n";
  size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

class PropertyStore {
 public:
  static PropertyStore& instance() {
    // Never destroyed: a thread or a static destructor may still read a
    // property while the process exits.
    static PropertyStore* store = new PropertyStore;
    return *store;
  }

  int get(const char* name, char* value) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mValues.find(name);
    if (found == mValues.end()) {
      value[0] = '\0';
      return 0;
    }
    size_t length = found->second.size();
    memcpy(value, found->second.c_str(), length + 1);
    return static_cast<int>(length);
  }

  int set(const char* key, const char* value) {
    if (key == nullptr || key[0] == '\0' || value == nullptr) return -1;
    if (strlen(value) >= PROP_VALUE_MAX) return -1;
    std::lock_guard<std::mutex> lock(mMutex);
    mValues[key] = value;
    return 0;
  }

 private:
  PropertyStore() {
    const char* traceFile = getenv("XAMO_TRACE_FILE");
    if (traceFile != nullptr && traceFile[0] != '\0') mValues[HUX_TRACE_PROPERTY] = "1";
    const char* path = getenv("XAMO_PROPERTY_FILE");
    if (path == nullptr || path[0] == '\0') return;
    std::string text;
    const int error = readWholeFile(path, text);
    if (error != 0) {
      fprintf(stderr, "libxamo_sysprop (host): cannot read XAMO_PROPERTY_FILE %s: %s; no property is set from it\n",
              path, strerror(error));
      return;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::string entry = trim(line);
      if (entry.empty() || entry[0] == '#') continue;
      size_t equals = entry.find('=');
      if (equals == std::string::npos) continue;
      std::string key = trim(entry.substr(0, equals));
      std::string value = trim(entry.substr(equals + 1));
      if (key.empty() || value.size() >= PROP_VALUE_MAX) continue;
      mValues[key] = value;
    }
  }

  // 0, or the reason the file cannot be read (a folder opens but reads
  // nothing: EISDIR).
  static int readWholeFile(const char* path, std::string& text) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info;
    int error = fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    char buffer[4096];
    while (error == 0) {
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = errno;
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return error;
  }

  std::mutex mMutex;
  std::map<std::string, std::string> mValues;
};

}  // namespace

extern "C" int __system_property_get(const char* name, char* value) {
  if (value == nullptr) return 0;
  if (name == nullptr) {
    value[0] = '\0';
    return 0;
  }
  return PropertyStore::instance().get(name, value);
}

extern "C" int __system_property_set(const char* key, const char* value) {
  return PropertyStore::instance().set(key, value);
}
