// SPDX-License-Identifier: Apache-2.0
// Trace-event JSON file writer of the host atrace stand-in.
#include "trace_event_file.h"

#include "platform/atrace.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace xamo_cutils {

namespace {

// Set when the stand-in is loaded, read-only afterwards.
uint64_t g_enabled_tags = 0;

// Guards the file and its state. std::mutex is constant-initialised and
// trivially destructible here, so it outlives every exit handler.
std::mutex g_file_mutex;
int g_file = -1;
bool g_wrote_event = false;
thread_local bool t_thread_named = false;

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// Length of the well-formed UTF-8 sequence at `text`, 0 when there is none.
size_t utf8SequenceLength(const unsigned char* text) {
  unsigned lead = text[0];
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t codePoint;
  uint32_t smallest;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
    codePoint = (codePoint << 6) | (text[i] & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Appends `text` as a JSON string. Bytes that are not UTF-8 become U+FFFD, so
// any name the caller passes leaves the file valid.
void appendJsonString(std::string& out, const char* text) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  while (*p != '\0') {
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++p;
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
      ++p;
    } else {
      size_t length = utf8SequenceLength(p);
      if (length == 0) {
        out += "\\ufffd";
        ++p;
      } else {
        out.append(reinterpret_cast<const char*>(p), length);
        p += length;
      }
    }
  }
  out += '"';
}

long threadId() { return syscall(SYS_gettid); }

// The event's common members up to its phase: {"ph":"X","pid":..,"tid":..
std::string eventHead(const char* phase) {
  char head[96];
  snprintf(head, sizeof(head), "{\"ph\":\"%s\",\"pid\":%d,\"tid\":%ld", phase,
           static_cast<int>(getpid()), threadId());
  return head;
}

void appendTimestamp(std::string& out) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char ts[48];
  // Microseconds with nanosecond decimals, so close events keep their order.
  snprintf(ts, sizeof(ts), ",\"ts\":%" PRId64 ".%03ld",
           static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000, now.tv_nsec % 1000);
  out += ts;
}

void appendLocked(const std::string& event) {
  if (g_wrote_event) writeAll(g_file, ",\n", 2);
  writeAll(g_file, event.data(), event.size());
  g_wrote_event = true;
}

std::string nameMetadata(const char* which, const char* name) {
  std::string event = eventHead("M");
  event += ",\"ts\":0,\"name\":\"";
  event += which;
  event += "\",\"args\":{\"name\":";
  appendJsonString(event, name);
  event += "}}";
  return event;
}

// Writes one event: `head` holds every member but the timestamp and the
// closing brace, `tail` what follows the timestamp. The first event of a
// thread is preceded by the thread's name.
void writeEvent(const std::string& head, const char* tail) {
  std::lock_guard<std::mutex> lock(g_file_mutex);
  if (g_file < 0) return;
  if (!t_thread_named) {
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof(name));
    appendLocked(nameMetadata("thread_name", name));
    t_thread_named = true;
  }
  std::string event = head;
  appendTimestamp(event);
  event += tail;
  appendLocked(event);
}

std::string namedHead(const char* phase, const char* name) {
  std::string head = eventHead(phase);
  head += ",\"cat\":\"atrace\",\"name\":";
  appendJsonString(head, name);
  return head;
}

constexpr uint64_t kLibraryCategories = ATRACE_TAG_CAMERA | ATRACE_TAG_HAL;

__attribute__((constructor)) void openTraceFile() {
  const char* tags = getenv("XAMO_TRACE_TAGS");
  const char* path = getenv("XAMO_TRACE_FILE");
  const bool tracing = path != nullptr && path[0] != '\0';
  if (tags != nullptr) {
    g_enabled_tags = strtoull(tags, nullptr, 16);
  } else if (tracing) {
    g_enabled_tags = kLibraryCategories;
  }
  if (!tracing) return;
  if ((g_enabled_tags & kLibraryCategories) == 0) {
    fprintf(stderr,
            "libcutils (host): XAMO_TRACE_TAGS=%s leaves the camera (0x400) and HAL (0x800) "
            "categories off: %s receives no section of the library\n",
            tags, path);
  }
  std::lock_guard<std::mutex> lock(g_file_mutex);
  g_file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (g_file < 0) {
    fprintf(stderr, "libcutils (host): cannot create %s: %s\n", path, strerror(errno));
    return;
  }
  writeAll(g_file, "[\n", 2);
  appendLocked(nameMetadata("process_name", program_invocation_short_name));
}

__attribute__((destructor)) void closeTraceFile() {
  std::lock_guard<std::mutex> lock(g_file_mutex);
  if (g_file < 0) return;
  writeAll(g_file, "\n]\n", 3);
  close(g_file);
  g_file = -1;
}

}  // namespace

uint64_t enabledTags() { return g_enabled_tags; }

void writeSectionBegin(const char* name) { writeEvent(namedHead("B", name), "}"); }

void writeSectionEnd() { writeEvent(eventHead("E"), "}"); }

void writeAsyncBegin(const char* name, int32_t cookie) {
  std::string head = namedHead("b", name);
  char id[24];
  snprintf(id, sizeof(id), ",\"id\":%" PRId32, cookie);
  writeEvent(head + id, "}");
}

void writeAsyncEnd(const char* name, int32_t cookie) {
  std::string head = namedHead("e", name);
  char id[24];
  snprintf(id, sizeof(id), ",\"id\":%" PRId32, cookie);
  writeEvent(head + id, "}");
}

void writeCounter(const char* name, int64_t value) {
  char tail[48];
  snprintf(tail, sizeof(tail), ",\"args\":{\"value\":%" PRId64 "}}", value);
  writeEvent(namedHead("C", name), tail);
}

}  // namespace xamo_cutils
