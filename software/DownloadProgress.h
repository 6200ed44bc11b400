// The arithmetic of a phase-2 progress report: the percentage, the 500 ms throttle
// of one download and the speed it reports. Pure: the manager keeps a throttle in
// each download's record, under its lock, and passes the tick in.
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

// At most one report per interval for one download. The first report measures
// from the download's start: its tick and no bytes. The tick may wrap at 32 bits.
class ProgressThrottle {
 public:
  static constexpr std::uint32_t kIntervalMs = 500;

  explicit ProgressThrottle(std::uint32_t startTick) : lastTick_(startTick) {}

  // A report for `received` of `total` at tick `now`, or none: below 1 %, or within
  // the interval of the last report. A report moves the throttle on.
  std::optional<ProgressReport> Offer(std::uint32_t now, std::uint32_t received, std::uint32_t total);

 private:
  std::uint32_t lastTick_;       // dwLastProgressTick
  std::uint32_t lastBytes_ = 0;  // dwLastProgressBytes
};

// The system's tick count: milliseconds since boot, wrapping at 32 bits.
std::uint32_t TickCountMs();

}  // namespace quillon
