// How long the connect race waits: each candidate's TCP connection, and the race
// as a whole before it reports a time-out.
#pragma once

#include <cstdint>

namespace grabkit {

struct RaceLimits {
  int64_t connect_ms = 5000;
  int64_t race_ms = 6000;
};

// The defaults, with the times taken from the environment when it holds a
// positive number of milliseconds: GRABKIT_CONNECT_TIMEOUT_MS,
// GRABKIT_RACE_TIMEOUT_MS (tests use short ones).
RaceLimits race_limits();

}  // namespace grabkit
