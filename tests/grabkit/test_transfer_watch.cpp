// The transfer watch: silence for the idle time, or too few bytes on average
// over the low-speed time, on a clock the test drives; and the limits' settings.
#include "TransferWatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using grabkit::TransferLimits;
using grabkit::TransferWatch;
using Verdict = TransferWatch::Verdict;

// The first verdict other than kFine and the time it came; the value for a run with no such
// verdict is {-1, kFine}.
struct Outcome {
  int64_t at_ms;  // -1: fine to the end
  Verdict verdict;
};

// Runs the watch from 0 to end_ms in steps of 10 ms: bytes arrive as
// `bytes_at` says, and the watch is asked every tick; a restart at restart_ms.
Outcome drive(TransferLimits limits, int64_t end_ms, const std::function<int64_t(int64_t)>& bytes_at,
              int64_t restart_ms = -1) {
  // restart(0) starts the watch's clocks at time zero, before the first tick at 10 ms.
  TransferWatch watch(limits);
  watch.restart(0);
  for (int64_t t = 10; t <= end_ms; t += 10) {
    if (t == restart_ms) watch.restart(t);
    // Only ticks that deliver bytes are reported, so silence is a tick with no call at all.
    if (const int64_t n = bytes_at(t)) watch.received(n, t);
    // The verdict is asked only on multiples of tick_ms. Detection is therefore rounded up to a
    // tick: with the default 1000 ms tick, a limit can only be caught at 1000, 2000 and so on.
    if (t % watch.tick_ms() == 0) {
      const Verdict v = watch.verdict(t);
      if (v != Verdict::kFine) return Outcome{t, v};
    }
  }
  return Outcome{-1, Verdict::kFine};
}

// n bytes every 100 ms.
std::function<int64_t(int64_t)> every_100_ms(int64_t n) {
  // With a 1000 ms low-speed window, n = 100 gives 1000 bytes per second, under the default 1024,
  // so the run is too slow. n = 110 gives 1100, which passes.
  return [n](int64_t t) { return t % 100 == 0 ? n : 0; };
}

TEST(TransferWatch, EndsSilenceAndTricklesButNotASteadyTransfer) {
  TransferLimits slow_window;
  slow_window.low_speed_ms = 1000;
  TransferLimits short_idle;
  short_idle.idle_ms = 1000;
  struct Case {
    const char* what;
    TransferLimits limits;
    std::function<int64_t(int64_t)> bytes_at;
    int64_t restart_ms;
    Verdict verdict;
    int64_t earliest_ms, latest_ms;
  };
  // Each case runs a traffic pattern under its limits and expects one verdict between earliest_ms
  // and latest_ms inclusive; -1 means the run stays fine to the end. In the restart case,
  // forgetting at 900 ms pushes the first full 1000 ms window out to 1900. Under the default
  // limits, one byte at 50000 keeps the transfer from going idle, but the average over the first
  // minute is far under 1024 bytes per second.
  const std::vector<Case> cases = {
      {"silence", short_idle, [](int64_t) { return 0; }, -1, Verdict::kIdle, 1000, 1000},
      {"a byte now and then is never idle, but too slow after a minute", short_idle, every_100_ms(1), -1,
       Verdict::kTooSlow, 60000, 60000},
      {"a byte every 100 ms", slow_window, every_100_ms(1), -1, Verdict::kTooSlow, 1000, 1000},
      {"just under the limit", slow_window, every_100_ms(100), -1, Verdict::kTooSlow, 1000, 1000},
      {"just over the limit", slow_window, every_100_ms(110), -1, Verdict::kFine, -1, -1},
      {"a burst, then a trickle: caught about one low-speed time after the burst", slow_window,
       [](int64_t t) -> int64_t { return t <= 500 ? 10000 : (t % 100 == 0 ? 1 : 0); }, -1, Verdict::kTooSlow,
       1500, 1750},
      {"a restart forgets the trickle before it", slow_window, every_100_ms(1), 900, Verdict::kTooSlow, 1900,
       2150},
      {"the default limits allow a byte every 50 s", TransferLimits(),
       [](int64_t t) { return t % 50000 == 0 ? 1 : 0; }, -1, Verdict::kTooSlow, 60000, 60000},
  };
  for (const Case& c : cases) {
    // Each run lasts 10 s plus one low-speed time, so the default limits run to 70000 ms and a
    // slow verdict at 60000 ms is reachable.
    const Outcome o = drive(c.limits, 10000 + c.limits.low_speed_ms, c.bytes_at, c.restart_ms);
    // The verdicts are compared as ints so that gtest can print them.
    EXPECT_EQ(static_cast<int>(o.verdict), static_cast<int>(c.verdict)) << c.what;
    EXPECT_GE(o.at_ms, c.earliest_ms) << c.what;
    EXPECT_LE(o.at_ms, c.latest_ms) << c.what;
  }
}

// tick_ms depends on the limits: 1000 for the defaults, 100 once the low-speed time is 400, and 10
// once idle_ms is 20.
TEST(TransferWatch, AsksOftenEnoughForTheShorterLimit) {
  TransferLimits limits;
  EXPECT_EQ(TransferWatch(limits).tick_ms(), 1000);
  limits.low_speed_ms = 400;
  EXPECT_EQ(TransferWatch(limits).tick_ms(), 100);
  limits.idle_ms = 20;
  EXPECT_EQ(TransferWatch(limits).tick_ms(), 10);
}

// transfer_limits reads the environment on every call. Only a positive whole number is taken, and
// "0", "-5", "12x" and "" all fall back to 60000. Both variables are unset at the start and at the
// end so that no other test sees them.
TEST(TransferLimits, OneMinuteEachUnlessTheEnvironmentSetsAPositiveNumber) {
  for (const char* name : {"GRABKIT_IDLE_TIMEOUT_MS", "GRABKIT_LOW_SPEED_TIME_MS"}) ::unsetenv(name);
  EXPECT_EQ(grabkit::transfer_limits().idle_ms, 60000);
  EXPECT_EQ(grabkit::transfer_limits().low_speed_ms, 60000);
  EXPECT_EQ(grabkit::transfer_limits().low_speed_bytes_per_second, 1024);
  const std::pair<const char*, int64_t> cases[] = {{"250", 250}, {"0", 60000}, {"-5", 60000},
                                                   {"12x", 60000}, {"", 60000}};
  for (const auto& c : cases) {
    ::setenv("GRABKIT_IDLE_TIMEOUT_MS", c.first, 1);
    ::setenv("GRABKIT_LOW_SPEED_TIME_MS", c.first, 1);
    EXPECT_EQ(grabkit::transfer_limits().idle_ms, c.second) << c.first;
    EXPECT_EQ(grabkit::transfer_limits().low_speed_ms, c.second) << c.first;
  }
  ::setenv("GRABKIT_IDLE_TIMEOUT_MS", "300", 1);
  ::setenv("GRABKIT_LOW_SPEED_TIME_MS", "700", 1);
  EXPECT_EQ(grabkit::transfer_limits().idle_ms, 300);
  EXPECT_EQ(grabkit::transfer_limits().low_speed_ms, 700);
  for (const char* name : {"GRABKIT_IDLE_TIMEOUT_MS", "GRABKIT_LOW_SPEED_TIME_MS"}) ::unsetenv(name);
}

}  // namespace
