// The percentage, the 500 ms throttle of a download and the speed of its reports.
#include "software/DownloadProgress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using quillon::ProgressPercent;
using quillon::ProgressThrottle;

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

TEST(ProgressPercent, ExactTruncatedForAnySize) {
  const struct {
    std::uint32_t received, total;
    int percent;
  } cases[] = {
      {60000000, 120000000, 50},
      {1199999, 120000000, 0},  // below 1 %
      {1200000, 120000000, 1},
      {kMax - 1, kMax, 99},      // the product needs 64 bits
      {kMax / 2, kMax, 49},
      {3000000000u, 4000000000u, 75},  // above INT_MAX, read as unsigned
      {kMax, kMax, 100},
      {0, 0, 100},  // nothing to fetch is complete, not a division by zero
      {5, 0, 100},
      {7, 5, 100},  // never above 100
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressPercent(c.received, c.total), c.percent) << c.received << " of " << c.total;
  }
}

TEST(ProgressThrottle, ReportsAtMostEveryIntervalWithTheSpeedSinceTheLast) {
  ProgressThrottle throttle(1000);
  const std::uint32_t total = 100000;
  EXPECT_FALSE(throttle.Offer(1499, 20000, total)) << "within 500 ms of the start";
  // The first report measures from the start and no bytes.
  auto first = throttle.Offer(1500, 20000, total);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->percent, 20);
  EXPECT_EQ(first->speed, 40u);
  EXPECT_FALSE(throttle.Offer(1999, 30000, total)) << "within 500 ms of the last report";
  auto second = throttle.Offer(2000, 30000, total);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->percent, 30);
  EXPECT_EQ(second->speed, 20u);  // 10000 bytes in 500 ms
  // Below 1 % reports nothing and leaves the throttle where it was.
  EXPECT_FALSE(throttle.Offer(9500, 10, total));
  auto third = throttle.Offer(9500, 90000, total);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->speed, 8u);  // 60000 bytes in 7500 ms, truncated
}

TEST(ProgressThrottle, TheTickWrapsAsItDoesIn32Bits) {
  ProgressThrottle throttle(kMax - 100);
  auto wrapped = throttle.Offer(500, 60000, 100000);  // 601 ms after the start
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->speed, 60000u / 601u);
}

// Each download has a throttle of its own: a download that starts long after an
// earlier one ended, or with fewer bytes than it, measures its own bytes over its
// own time, and two at once do not hold back each other's reports.
TEST(ProgressThrottle, EachDownloadMeasuresFromItsOwnStart) {
  ProgressThrottle earlier(1000);
  ASSERT_TRUE(earlier.Offer(10000, 4000000, 4194304));
  ProgressThrottle later(70000);  // a minute after the earlier one's last report
  auto first = later.Offer(71000, 262144, 4194304);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->percent, 6);
  EXPECT_EQ(first->speed, 262u);  // 256 KiB in one second, not against the earlier one's bytes
  auto meanwhile = earlier.Offer(71000, 4100000, 4194304);
  ASSERT_TRUE(meanwhile) << "the later download's report does not hold this one back";
  EXPECT_EQ(meanwhile->speed, 100000u / 61000u);
  auto next = later.Offer(71500, 393216, 4194304);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->speed, 262u);  // 128 KiB in 500 ms
}

TEST(ProgressComplete, TheTotalsMeet) {
  EXPECT_TRUE(quillon::ProgressComplete(0, 0));
  EXPECT_TRUE(quillon::ProgressComplete(kMax, kMax));
  EXPECT_FALSE(quillon::ProgressComplete(kMax - 1, kMax));
}

}  // namespace
