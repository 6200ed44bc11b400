/*
 * Checks that CThreadMutex is recursive for the thread holding it. Also checks that CAutoMutex
 * releases it whether its scope ends normally or by an exception. A second thread proves each
 * release by taking the lock itself.
 */
#include "sysprim/CThreadMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "TestWait.h"
#include "sysprim/CAutoMutex.h"

using namespace ORVIK2;
using sysprim_test::Sleep;
using sysprim_test::WaitUntil;
using sysprim_test::WaitUntilSleeping;

namespace {

// The holder takes the lock again without blocking, and another thread gets it
// only after the second Release.
TEST(CThreadMutexTest, RecursiveForItsHolder) {
  CThreadMutex mutex;
  mutex.Acquire();
  mutex.Acquire();

  // The other thread publishes its tid so the main thread can watch it sleeping on the lock.
  std::atomic<pid_t> tid{0};
  std::atomic<bool> taken{false};
  std::thread other([&] {
    tid = sysprim_test::CurrentTid();
    CAutoMutex hold(&mutex);
    taken = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return tid != 0; }, 10000));
  ASSERT_TRUE(WaitUntilSleeping(tid, Sleep::OnLock, 10000));
  mutex.Release();
  // After one Release of two acquisitions, the other thread must still be asleep on the lock and
  // not yet holding it.
  ASSERT_TRUE(WaitUntilSleeping(tid, Sleep::OnLock, 10000));
  EXPECT_FALSE(taken);
  mutex.Release();
  other.join();
  EXPECT_TRUE(taken);
}

TEST(CAutoMutexTest, ReleasesOnEveryWayOutOfItsScope) {
  CThreadMutex mutex;
  try {
    CAutoMutex hold(&mutex);
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error&) {
  }
  { CAutoMutex hold(&mutex); }

  std::atomic<bool> taken{false};
  std::thread other([&] {
    CAutoMutex hold(&mutex);
    taken = true;
  });
  // join returns only if both scoped locks above let go; otherwise this test hangs here.
  other.join();
  EXPECT_TRUE(taken);
}

}  // namespace
