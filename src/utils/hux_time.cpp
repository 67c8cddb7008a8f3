// Wall-clock readings, timestamps and the lunar day.
#include "hux/hux_time.h"

#include <sys/time.h>

namespace hux {

int64_t TimeCounter::getUTime() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

int64_t TimeCounter::getMTime() { return getUTime() / 1000; }

}  // namespace hux
