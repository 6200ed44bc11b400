#include "TransferLimits.h"

#include "EnvironmentSetting.h"

namespace grabkit {

TransferLimits transfer_limits() {
  TransferLimits limits;
  limits.idle_ms = milliseconds_from_environment("GRABKIT_IDLE_TIMEOUT_MS", limits.idle_ms);
  limits.low_speed_ms = milliseconds_from_environment("GRABKIT_LOW_SPEED_TIME_MS", limits.low_speed_ms);
  return limits;
}

}  // namespace grabkit
