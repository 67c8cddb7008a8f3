// Host stand-in of libxamolog.so: logcat-shaped lines on stderr or a file.
#include "xamolog/xamolog.h"

#include <errno.h>
#include <fcntl.h>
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
  struct tm local;
  localtime_r(&now.tv_sec, &local);

  char line[4200];
  int head = snprintf(line, sizeof(line), "%02d-%02d %02d:%02d:%02d.%03d %5d %5d %c %-8s: ",
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(now.tv_usec / 1000), static_cast<int>(getpid()),
                      static_cast<int>(syscall(SYS_gettid)), priorityLetter(prio), tag);
  if (head < 0) return -EINVAL;
  size_t used = static_cast<size_t>(head) < sizeof(line) ? static_cast<size_t>(head) : sizeof(line) - 1;
  size_t room = sizeof(line) - used - 1;  // keep one byte for the newline
  size_t length = strnlen(text, room);
  memcpy(line + used, text, length);
  used += length;
  line[used++] = '\n';

  ssize_t written;
  do {
    written = write(outputFd(), line, used);
  } while (written < 0 && errno == EINTR);
  return written < 0 ? -errno : static_cast<int>(written);
}
