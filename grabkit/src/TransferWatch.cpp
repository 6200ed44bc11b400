/*
 * Tracks one outstanding request: restart seeds a ring of (time, bytes) samples, received adds
 * bytes and stamps the latest arrival, and verdict checks idleness first, then the average rate
 * once a whole low-speed time has passed.
 */
#include "TransferWatch.h"

#include <algorithm>

namespace grabkit {

void TransferWatch::restart(int64_t now_ms) {
  started_ms_ = now_ms;
  last_byte_ms_ = now_ms;
  bytes_ = 0;
  newest_ = 0;
  count_ = 1;
  samples_[0] = Sample{now_ms, 0};
}

void TransferWatch::received(int64_t bytes, int64_t now_ms) {
  bytes_ += bytes;
  last_byte_ms_ = now_ms;
}

void TransferWatch::sample(int64_t now_ms) {
  const int64_t spacing = std::max<int64_t>(limits_.low_speed_ms / 8, 1);
  // Skips samples closer together than an eighth of the low-speed time, and at least 1 ms; that is
  // 7500 ms for 60000.
  if (count_ > 0 && now_ms - samples_[newest_].time_ms < spacing) return;
  newest_ = (newest_ + 1) % kSamples;
  samples_[newest_] = Sample{now_ms, bytes_};
  count_ = std::min(count_ + 1, kSamples);
}

TransferWatch::Verdict TransferWatch::verdict(int64_t now_ms) {
  if (now_ms - last_byte_ms_ >= limits_.idle_ms) return Verdict::kIdle;
  sample(now_ms);
  if (now_ms - started_ms_ < limits_.low_speed_ms) return Verdict::kFine;
  // The average since the newest sample that lies a whole low-speed time back.
  const Sample* base = &samples_[(newest_ + kSamples - (count_ - 1)) % kSamples];
  for (int back = 0; back < count_; ++back) {
    const Sample& s = samples_[(newest_ + kSamples - back) % kSamples];
    if (now_ms - s.time_ms >= limits_.low_speed_ms) {
      base = &s;
      break;
    }
  }
  const int64_t span_ms = now_ms - base->time_ms;
  const int64_t bytes = bytes_ - base->bytes;
  // With the defaults, 40000 bytes over 60000 ms gives 40000000 < 61440000, so kTooSlow.
  return bytes * 1000 < limits_.low_speed_bytes_per_second * span_ms ? Verdict::kTooSlow : Verdict::kFine;
}

int64_t TransferWatch::tick_ms() const {
  // The defaults give 60000 / 4 = 15000, clamped to 1000 ms.
  return std::clamp<int64_t>(std::min(limits_.idle_ms, limits_.low_speed_ms) / 4, 10, 1000);
}

}  // namespace grabkit
