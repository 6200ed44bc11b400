// How long a download waits for the server while a request is outstanding.
#pragma once

#include <cstdint>

namespace grabkit {

constexpr int64_t kDefaultIdleTimeoutMs = 60000;

// kDefaultIdleTimeoutMs, or a positive number of milliseconds from the
// environment variable GRABKIT_IDLE_TIMEOUT_MS (tests use short ones).
int64_t idle_timeout_ms();

}  // namespace grabkit
