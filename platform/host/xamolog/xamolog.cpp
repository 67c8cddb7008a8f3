// SPDX-License-Identifier: Apache-2.0
// Host stand-in of libxamolog.so: logcat-shaped lines on stderr or a file.
#include "xamolog/xamolog.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct Sink {
  xamolog_sink_fn fn;
  void* user;
};

std::atomic<const Sink*> g_sink{nullptr};
Sink g_sink_slots[2];
std::mutex g_sink_mutex;
int g_sink_slot = 0;

char priorityLetter(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= 8) ? kLetters[prio] : '?';
}

// The output is chosen once per process: XAMOLOG_FILE opened for appending,
// else stderr.
int outputFd() {
  static const int fd = [] {
    const char* path = getenv("XAMOLOG_FILE");
    if (path != nullptr && path[0] != '\0') {
      int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (file >= 0) return file;
    }
    return STDERR_FILENO;
  }();
  return fd;
}

// Process and thread ids are cached: two system calls per line would cost
// more than the rest of the line. A forked child refreshes its copy.
std::atomic<int> g_pid{0};

int processId() {
  int pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const bool registered = [] {
      pthread_atfork(nullptr, nullptr, [] { g_pid.store(0, std::memory_order_relaxed); });
      return true;
    }();
    (void)registered;
    pid = static_cast<int>(getpid());
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

int threadId() {
  thread_local int tid = 0;
  thread_local int tidOfPid = 0;
  int pid = processId();
  if (tid == 0 || tidOfPid != pid) {
    tid = static_cast<int>(syscall(SYS_gettid));
    tidOfPid = pid;
  }
  return tid;
}

// "MM-DD HH:MM:SS" of the current second, formatted once per second per
// thread: formatting the head with printf would cost more than the write.
const char* secondText(time_t seconds) {
  thread_local time_t cachedSecond = -1;
  thread_local char text[32];
  if (seconds != cachedSecond) {
    struct tm local;
    localtime_r(&seconds, &local);
    snprintf(text, sizeof(text), "%02d-%02d %02d:%02d:%02d", (local.tm_mon + 1) % 100,
             local.tm_mday % 100, local.tm_hour % 100, local.tm_min % 100, local.tm_sec % 100);
    cachedSecond = seconds;
  }
  return text;
}

// Writes `value` right-aligned in `width` columns (like %5d for ids).
char* putPadded(char* out, int value, int width) {
  char digits[12];
  int count = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  for (int pad = width - count; pad > 0; --pad) *out++ = ' ';
  while (count > 0) *out++ = digits[--count];
  return out;
}

}  // namespace

extern "C" void xamolog_set_sink(xamolog_sink_fn sink, void* user) {
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  if (sink == nullptr) {
    g_sink.store(nullptr, std::memory_order_release);
    return;
  }
  // Two slots, so a line being delivered to the previous sink never sees a
  // half-written record.
  g_sink_slot ^= 1;
  g_sink_slots[g_sink_slot] = Sink{sink, user};
  g_sink.store(&g_sink_slots[g_sink_slot], std::memory_order_release);
}

extern "C" int __x_android_log_write(int prio, const char* tag, const char* text) {
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  if (const Sink* sink = g_sink.load(std::memory_order_acquire)) {
    sink->fn(sink->user, prio, tag, text);
    return static_cast<int>(strlen(text));
  }

  struct timeval now;
  gettimeofday(&now, nullptr);
  // MM-DD HH:MM:SS.mmm  PID  TID L TAG     : text
  char line[4200];
  char* out = line;
  memcpy(out, secondText(now.tv_sec), 14);
  out += 14;
  int millis = static_cast<int>(now.tv_usec / 1000);
  *out++ = '.';
  *out++ = static_cast<char>('0' + millis / 100);
  *out++ = static_cast<char>('0' + millis / 10 % 10);
  *out++ = static_cast<char>('0' + millis % 10);
  *out++ = ' ';
  out = putPadded(out, processId(), 5);
  *out++ = ' ';
  out = putPadded(out, threadId(), 5);
  *out++ = ' ';
  *out++ = priorityLetter(prio);
  *out++ = ' ';
  size_t tagLength = strnlen(tag, 256);
  memcpy(out, tag, tagLength);
  out += tagLength;
  for (size_t pad = tagLength; pad < 8; ++pad) *out++ = ' ';
  *out++ = ':';
  *out++ = ' ';
  size_t used = static_cast<size_t>(out - line);
  size_t room = sizeof(line) - used - 1;  // keep one byte for the newline
  size_t length = strnlen(text, room);
  memcpy(out, text, length);
  used += length;
  line[used++] = '\n';

  ssize_t written;
  do {
    written = write(outputFd(), line, used);
  } while (written < 0 && errno == EINTR);
  return written < 0 ? -errno : static_cast<int>(written);
}
