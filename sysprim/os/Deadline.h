// Internal: absolute time-outs on the monotonic clock.
#pragma once

#include <stdint.h>
#include <time.h>

namespace ORVIK2 {

// The CLOCK_MONOTONIC time `milliseconds` (not negative) from now.
inline timespec DeadlineAfter(int milliseconds) {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += milliseconds / 1000;
  at.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

// Milliseconds on the CLOCK_MONOTONIC clock.
inline int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace ORVIK2
