/*
 * Reads the idle time-out from the environment; unset, empty, partly numeric, zero or negative
 * text falls back to the default.
 */
#include "IdleTimeout.h"

#include <cstdlib>

namespace grabkit {

int64_t idle_timeout_ms() {
  const char* text = std::getenv("GRABKIT_IDLE_TIMEOUT_MS");
  if (text == nullptr) return kDefaultIdleTimeoutMs;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? value : kDefaultIdleTimeoutMs;
}

}  // namespace grabkit
