/*
 * Checks the time helpers and the misc getters against the system clocks. GetTime is tested
 * against the steady clock in microseconds, and SleepX for its lower bound and its quick return on
 * zero or negative. GetTimeSinceStart is compared with the boot clock, and GetTimeStr with the
 * local wall time. GetRandNum is checked for its range, along with the errno and build-text
 * getters. Time limits go through ScaledMs so slow machines get more room.
 */
#include "sysprim/SysTime.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "TestWait.h"
#include "sysprim/SysMisc.h"

using sysprim_test::ElapsedMs;
using sysprim_test::ScaledMs;

namespace {

// Steady-clock microseconds, read around GetTime so its difference can be bracketed.
int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// GetTime runs on the steady clock: a difference lies within the steady clock's
// difference measured around it.
TEST(SysTimeTest, GetTimeMeasuresMicroseconds) {
  const int64_t outerStart = SteadyMicroseconds();
  const int64_t start = GetTime();
  SleepX(10);
  const int64_t end = GetTime();
  const int64_t outerEnd = SteadyMicroseconds();
  // A 10 ms sleep is at least 10000 µs; the upper bound adds 1 µs for truncation in the outer
  // readings.
  EXPECT_GE(end - start, 10000);
  EXPECT_LE(end - start, outerEnd - outerStart + 1);
}

TEST(SysTimeTest, SleepX) {
  const int limit = ScaledMs(50);
  auto start = std::chrono::steady_clock::now();
  SleepX(limit);
  EXPECT_GE(ElapsedMs(start), limit - 1);
  start = std::chrono::steady_clock::now();
  SleepX(0);
  // Zero and negative durations must return promptly; a scaled second is only a generous ceiling.
  SleepX(-5);
  EXPECT_LT(ElapsedMs(start), ScaledMs(1000));
}

TEST(SysTimeTest, TimeSinceStartIsTheBootClockInMilliseconds) {
  const auto bootMs = [] {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Truncated to 32 bits, like the tick count it is compared with.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
  };
  const uint32_t before = bootMs();
  const uint32_t ticks = static_cast<uint32_t>(GetTimeSinceStart());
  const uint32_t after = bootMs();
  // Unsigned subtraction keeps the check valid across a wrap. For example, before = 0xFFFFFFF0 and
  // ticks = 5 give ticks - before = 21, which is still within after - before.
  EXPECT_LE(ticks - before, after - before) << "wrapping arithmetic, as for a 32-bit tick count";
}

TEST(SysTimeTest, TimeStrIsTheLocalTime) {
  char text[64];
  // The clock the text is read from: time() may read a coarser clock that lags it
  // by a tick, so a text written just after a second began read as "later".
  const auto seconds = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
  };
  const time_t before = seconds();
  ASSERT_EQ(GetTimeStr(text), 0);
  const time_t after = seconds();
  int year, month, day, hour, minute, second, millisecond, length = 0;
  // The text reads as "YY-MM-DD hh:mm:ss:mmm", and %n records how far the scan got. That is 8 + 1
  // + 8 + 1 + 3 = 21 characters.
  ASSERT_EQ(sscanf(text, "%2d-%2d-%2d %2d:%2d:%2d:%3d%n", &year, &month, &day, &hour, &minute, &second, &millisecond,
                   &length),
            7)
      << text;
  EXPECT_EQ(length, 21) << text;
  EXPECT_EQ(strlen(text), 21u) << text;
  EXPECT_LT(millisecond, 1000);
  tm local{};
  // The two-digit year is taken as 20YY, and tm_year counts from 1900, hence the 100.
  local.tm_year = year + 100;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies.
  local.tm_isdst = -1;
  const time_t writtenAt = mktime(&local);
  // The written second must lie between the two realtime readings taken around the call.
  EXPECT_GE(writtenAt, before);
  EXPECT_LE(writtenAt, after);
}

TEST(SysMiscTest, RandNumStaysInItsRange) {
  // The extremes start at the opposite ends, so the first draw sets both.
  int lowest = 1 << 30;
  int highest = -1;
  for (int draw = 0; draw < 1000000; ++draw) {
    const int number = GetRandNum();
    lowest = std::min(lowest, number);
    highest = std::max(highest, number);
  }
  // A million draws are expected to reach both ends of the range, 1 and 99997.
  EXPECT_EQ(lowest, 1);
  EXPECT_EQ(highest, 99997);
}

TEST(SysMiscTest, ErrorNoAndVersion) {
  errno = ENOENT;
  EXPECT_EQ(GetErrorNo(), ENOENT);
  EXPECT_STREQ(GetOSAdapterVer(), "20090213");
  // As __DATE__ " " __TIME__ writes it: "Sep 28 2009 13:27:13", "Sep  1 2009 ...".
  const char* const built = GetOSAdapterData();
  char month[4];
  int day, year, hour, minute, second, length = 0;
  ASSERT_EQ(sscanf(built, "%3s %2d %4d %2d:%2d:%2d%n", month, &day, &year, &hour, &minute, &second, &length), 6)
      << built;
  EXPECT_EQ(length, 20) << built;
  EXPECT_EQ(strlen(built), 20u) << built;
  // The month must sit on a three-letter boundary of the list; for example, "Sep" is found at 24,
  // and 24 % 3 == 0.
  EXPECT_EQ(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(month) % 3, 0u) << built;
  // __DATE__ pads a one-digit day with a space, so the fifth character is a space exactly when day
  // < 10.
  EXPECT_EQ(built[4] == ' ', day < 10) << built;
}

}  // namespace
