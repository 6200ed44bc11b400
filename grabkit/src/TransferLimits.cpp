/*
 * Builds the transfer limits from the struct defaults, with the two times overridden by
 * environment variables.
 */
#include "TransferLimits.h"

#include <cstdlib>

namespace grabkit {

namespace {

int64_t milliseconds_from_environment(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // Only a whole positive decimal number counts: "1500ms" or "0" keep the fallback.
  return end != text && *end == '\0' && value > 0 ? value : fallback;
}

}  // namespace

TransferLimits transfer_limits() {
  TransferLimits limits;
  limits.idle_ms = milliseconds_from_environment("GRABKIT_IDLE_TIMEOUT_MS", limits.idle_ms);
  limits.low_speed_ms = milliseconds_from_environment("GRABKIT_LOW_SPEED_TIME_MS", limits.low_speed_ms);
  return limits;
}

}  // namespace grabkit
