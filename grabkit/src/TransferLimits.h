// How long a download may wait for its server while a request is outstanding:
// no byte at all for the idle time, or on average fewer than the low-speed
// bytes per second over the low-speed time, ends it with -1000.
#pragma once

#include <cstdint>

namespace grabkit {

struct TransferLimits {
  int64_t idle_ms = 60000;
  int64_t low_speed_ms = 60000;
  int64_t low_speed_bytes_per_second = 1024;
};

// The defaults, with the times taken from the environment when it holds a
// positive number of milliseconds: GRABKIT_IDLE_TIMEOUT_MS, GRABKIT_LOW_SPEED_TIME_MS
// (tests use short ones).
TransferLimits transfer_limits();

}  // namespace grabkit
