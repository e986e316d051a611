/*
 * Monotonic clock readings in nanoseconds and milliseconds, and a millisecond sleep.
 */
#include "port/ticks.h"

#include <errno.h>
#include <time.h>

namespace port {

uint64_t MonotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull +
         static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t TickCount64() { return MonotonicNanos() / 1000000ull; }

void SleepMs(uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000),
               static_cast<long>(ms % 1000) * 1000000L};
  // EINTR leaves the unslept remainder in req, so each retry sleeps only what is left.
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

}  // namespace port
