#include "sysprim/SysTime.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

#include "Deadline.h"

extern "C" {

// A cancellation point: a cancelled thread unwinds from the sleep. Two choices
// keep that sound under the sanitizers as well: clock_nanosleep (ThreadSanitizer
// loses track of a thread cancelled inside its nanosleep wrapper), and a frame
// without redzones (it has no cleanup of its own, so ASan's stack unpoisoning
// would first run in a caller's cleanup and trip over them).
__attribute__((no_sanitize_address)) void SleepX(int milliseconds) {
  if (milliseconds <= 0) return;
  const timespec until = ORVIK2::DeadlineAfter(milliseconds);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

int64_t GetTime(void) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int GetTimeSinceStart(void) {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  return static_cast<int>(static_cast<uint32_t>(milliseconds));
}

int GetTimeStr(char* text) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  snprintf(text, 64, "%02d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year - 100, local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  return 0;
}

}  // extern "C"
