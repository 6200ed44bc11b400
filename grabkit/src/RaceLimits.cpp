/*
 * Builds the race's time limits from the struct's defaults, each one replaced by its environment
 * setting when that applies.
 */
#include "RaceLimits.h"

#include "EnvironmentSetting.h"

namespace grabkit {

RaceLimits race_limits() {
  RaceLimits limits;
  limits.connect_ms = milliseconds_from_environment("GRABKIT_CONNECT_TIMEOUT_MS", limits.connect_ms);
  limits.race_ms = milliseconds_from_environment("GRABKIT_RACE_TIMEOUT_MS", limits.race_ms);
  return limits;
}

}  // namespace grabkit
