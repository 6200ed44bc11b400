// The arithmetic of a phase-2 progress report: the percentage, the 500 ms throttle
// shared by every download and the speed it reports. Pure: the manager keeps the
// throttle under its lock and passes the tick in.
#pragma once

#include <cstdint>
#include <optional>

namespace quillon {

// Whole percent of `received` out of `total`, truncated, exact for any pair of
// 32-bit sizes. A total of 0 has nothing left to fetch: 100. Never above 100.
int ProgressPercent(std::uint32_t received, std::uint32_t total);

// grabkit's last call of a download is the one whose totals meet; an empty download
// ends at once.
inline bool ProgressComplete(std::uint32_t received, std::uint32_t total) { return received >= total; }

struct ProgressReport {
  int percent;
  std::uint32_t speed;  // bytes per millisecond since the last report
};

// At most one report per interval for all downloads together. The first report
// measures from tick 0 and byte total 0; a total below the last one (another
// download reported last) wraps, as 32-bit counters do.
class ProgressThrottle {
 public:
  static constexpr std::uint32_t kIntervalMs = 500;

  // A report for `received` of `total` at tick `now`, or none: below 1 %, or within
  // the interval of the last report. A report moves the throttle on.
  std::optional<ProgressReport> Offer(std::uint32_t now, std::uint32_t received, std::uint32_t total);

 private:
  std::uint32_t lastTick_ = 0;   // dwLastProgressTick
  std::uint32_t lastBytes_ = 0;  // dwLastProgressBytes
};

// The system's tick count: milliseconds since boot, wrapping at 32 bits.
std::uint32_t TickCountMs();

}  // namespace quillon
