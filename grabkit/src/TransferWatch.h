// Watches the bytes of an outstanding request against the transfer limits: no
// byte for the idle time, or too few on average over the low-speed time. Times
// are milliseconds of a steady clock that the caller reads.
#pragma once

#include <cstdint>

#include "TransferLimits.h"

namespace grabkit {

class TransferWatch {
 public:
  enum class Verdict { kFine, kIdle, kTooSlow };

  explicit TransferWatch(TransferLimits limits = TransferLimits()) : limits_(limits) {}

  // Both clocks start again: a request goes out, or the download resumes.
  void restart(int64_t now_ms);
  void received(int64_t bytes, int64_t now_ms);
  // Asked every tick_ms() while the request is outstanding.
  Verdict verdict(int64_t now_ms);

  // A quarter of the shorter limit, between 10 ms and 1 s.
  int64_t tick_ms() const;
  const TransferLimits& limits() const { return limits_; }

 private:
  struct Sample {
    int64_t time_ms;
    int64_t bytes;  // received since the restart, at time_ms
  };
  // Spaced at least an eighth of the low-speed time apart, so the ring always
  // reaches one low-speed time back.
  static constexpr int kSamples = 16;

  void sample(int64_t now_ms);

  TransferLimits limits_;
  int64_t started_ms_ = 0;
  int64_t last_byte_ms_ = 0;
  int64_t bytes_ = 0;
  Sample samples_[kSamples] = {};
  int newest_ = 0;
  int count_ = 0;
};

}  // namespace grabkit
