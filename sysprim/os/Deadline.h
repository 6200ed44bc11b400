// Internal: absolute time-outs on the monotonic clock.
#pragma once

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

}  // namespace ORVIK2
