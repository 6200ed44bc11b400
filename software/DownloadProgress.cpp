/*
 * Computes the percentage and throttled speed of a phase-2 report, and reads the monotonic clock
 * as a 32-bit millisecond tick.
 */
#include "software/DownloadProgress.h"

#include <time.h>

namespace quillon {

int ProgressPercent(std::uint32_t received, std::uint32_t total) {
  if (total == 0 || received >= total) return 100;
  // Widened to 64 bits so received * 100 cannot overflow: 3,000,000,000 of 4,000,000,000 gives 75.
  return static_cast<int>(std::uint64_t{received} * 100 / total);
}

std::optional<ProgressReport> ProgressThrottle::Offer(std::uint32_t now, std::uint32_t received, std::uint32_t total) {
  const int percent = ProgressPercent(received, total);
  if (percent == 0) return std::nullopt;
  // Unsigned subtraction stays right across a wrap of the tick, and elapsed is at least 500 past
  // the next check, so the speed never divides by zero.
  const std::uint32_t elapsed = now - lastTick_;
  if (elapsed < kIntervalMs) return std::nullopt;
  const ProgressReport report{percent, (received - lastBytes_) / elapsed};
  lastTick_ = now;
  lastBytes_ = received;
  return report;
}

std::uint32_t TickCountMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

}  // namespace quillon
