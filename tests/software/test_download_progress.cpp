// The percentage, the shared 500 ms throttle and the speed of progress reports.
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
  ProgressThrottle throttle;
  const std::uint32_t total = 100000;
  // The first report measures from tick 0 and no bytes.
  auto first = throttle.Offer(1000, 20000, total);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->percent, 20);
  EXPECT_EQ(first->speed, 20u);
  EXPECT_FALSE(throttle.Offer(1499, 30000, total)) << "within 500 ms of the last report";
  auto second = throttle.Offer(1500, 30000, total);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->percent, 30);
  EXPECT_EQ(second->speed, 20u);  // 10000 bytes in 500 ms
  // Below 1 % reports nothing and leaves the throttle where it was.
  EXPECT_FALSE(throttle.Offer(9000, 10, total));
  auto third = throttle.Offer(9000, 90000, total);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->speed, 8u);  // 60000 bytes in 7500 ms, truncated
}

TEST(ProgressThrottle, CountersWrapAsTheyDoIn32Bits) {
  ProgressThrottle throttle;
  ASSERT_TRUE(throttle.Offer(kMax - 100, 50000, 100000));
  // The tick wrapped: 601 ms later.
  auto wrapped = throttle.Offer(500, 60000, 100000);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->speed, 10000u / 601u);
  // Another download, with fewer bytes than the last report: the difference wraps.
  auto other = throttle.Offer(1500, 1000, 2000);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->percent, 50);
  EXPECT_EQ(other->speed, (1000u - 60000u) / 1000u);
}

TEST(ProgressComplete, TheTotalsMeet) {
  EXPECT_TRUE(quillon::ProgressComplete(0, 0));
  EXPECT_TRUE(quillon::ProgressComplete(kMax, kMax));
  EXPECT_FALSE(quillon::ProgressComplete(kMax - 1, kMax));
}

}  // namespace
