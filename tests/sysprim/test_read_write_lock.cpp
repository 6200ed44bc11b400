#include "sysprim/CReadWriteLock.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "TestWait.h"

using namespace ORVIK2;
using sysprim_test::CurrentTid;
using sysprim_test::Sleep;
using sysprim_test::WaitUntil;
using sysprim_test::WaitUntilSleeping;

namespace {

// A thread that takes the lock when told and gives it back when told.
class Holder {
 public:
  enum Kind { kReader, kWriter };
  Holder(CReadWriteLock& lock, Kind kind) : m_lock(lock), m_kind(kind), m_thread([this] { Body(); }) {
    WaitUntil([this] { return m_tid != 0; }, 20000);
  }
  ~Holder() {
    Leave();
    m_thread.join();
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  void Arrive() { m_arrive = true; }
  void Leave() {
    m_arrive = true;
    m_leave = true;
  }
  bool Inside() const { return m_inside; }
  bool Left() const { return m_left; }
  pid_t Tid() const { return m_tid; }

 private:
  void Body() {
    m_tid = CurrentTid();
    // Asleep between the test's words, not spinning: the threads under test need
    // the processor.
    while (!m_arrive) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_kind == kReader ? m_lock.ReadAcquire() : m_lock.WriteAcquire();
    m_inside = true;
    while (!m_leave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_kind == kReader ? m_lock.ReadRelease() : m_lock.WriteRelease();
    m_left = true;
  }

  CReadWriteLock& m_lock;
  const Kind m_kind;
  std::atomic<pid_t> m_tid{0};
  std::atomic<bool> m_arrive{false};
  std::atomic<bool> m_leave{false};
  std::atomic<bool> m_inside{false};
  std::atomic<bool> m_left{false};
  std::thread m_thread;
};

// The first reader's thread takes the writer lock for both readers; the writer
// gets in only when the last reader, on another thread, has left.
TEST(CReadWriteLockTest, LastReaderToLeaveLetsTheWriterIn) {
  CReadWriteLock lock;
  Holder first(lock, Holder::kReader);
  Holder second(lock, Holder::kReader);
  Holder writer(lock, Holder::kWriter);
  first.Arrive();
  ASSERT_TRUE(WaitUntil([&] { return first.Inside(); }, 20000));
  second.Arrive();
  ASSERT_TRUE(WaitUntil([&] { return second.Inside(); }, 20000)) << "a second reader does not wait";

  writer.Arrive();
  ASSERT_TRUE(WaitUntilSleeping(writer.Tid(), Sleep::OnCondition, 20000));
  first.Leave();
  ASSERT_TRUE(WaitUntil([&] { return first.Left(); }, 20000));
  ASSERT_TRUE(WaitUntilSleeping(writer.Tid(), Sleep::OnCondition, 20000));
  EXPECT_FALSE(writer.Inside()) << "a reader is still in";
  second.Leave();
  EXPECT_TRUE(WaitUntil([&] { return writer.Inside(); }, 20000));
}

// A writer keeps readers out; the first reader waits for it, the others queue
// behind that reader, and all get in together when the writer leaves.
TEST(CReadWriteLockTest, WriterKeepsReadersOut) {
  CReadWriteLock lock;
  Holder writer(lock, Holder::kWriter);
  Holder first(lock, Holder::kReader);
  Holder second(lock, Holder::kReader);
  writer.Arrive();
  ASSERT_TRUE(WaitUntil([&] { return writer.Inside(); }, 20000));
  first.Arrive();
  ASSERT_TRUE(WaitUntilSleeping(first.Tid(), Sleep::OnCondition, 20000)) << "on the writer lock";
  second.Arrive();
  ASSERT_TRUE(WaitUntilSleeping(second.Tid(), Sleep::OnLock, 20000)) << "on the count lock";
  EXPECT_FALSE(first.Inside());
  EXPECT_FALSE(second.Inside());

  writer.Leave();
  EXPECT_TRUE(WaitUntil([&] { return first.Inside() && second.Inside(); }, 20000));
}

// A reader cancelled while it waits for a writer takes its arrival back: the lock
// stays usable for readers and writers.
TEST(CReadWriteLockTest, CancelledWaitingReaderLeavesTheLockUsable) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not see the locks that a thread gives back while it unwinds "
                  "from the cancellation signal";
#endif
  CReadWriteLock lock;
  ASSERT_EQ(lock.WriteAcquire(), 0);
  struct Reader {
    CReadWriteLock* lock;
    std::atomic<pid_t> tid{0};
  } self{&lock};
  pthread_t reader;
  ASSERT_EQ(pthread_create(
                &reader, nullptr,
                [](void* argument) -> void* {
                  Reader* me = static_cast<Reader*>(argument);
                  me->tid = CurrentTid();
                  me->lock->ReadAcquire();
                  me->lock->ReadRelease();
                  return nullptr;
                },
                &self),
            0);
  std::atomic<pid_t>& tid = self.tid;
  ASSERT_TRUE(WaitUntil([&] { return tid != 0; }, 20000));
  ASSERT_TRUE(WaitUntilSleeping(tid, Sleep::OnCondition, 20000));
  ASSERT_EQ(pthread_cancel(reader), 0);
  void* result = nullptr;
  ASSERT_EQ(pthread_join(reader, &result), 0);
  EXPECT_EQ(result, PTHREAD_CANCELED);
  ASSERT_EQ(lock.WriteRelease(), 0);

  Holder next(lock, Holder::kReader);
  next.Arrive();
  ASSERT_TRUE(WaitUntil([&] { return next.Inside(); }, 20000)) << "the count lock was given back";
  next.Leave();
  ASSERT_TRUE(WaitUntil([&] { return next.Left(); }, 20000));
  Holder writer(lock, Holder::kWriter);
  writer.Arrive();
  EXPECT_TRUE(WaitUntil([&] { return writer.Inside(); }, 20000)) << "the count went back to 0";
}

// Readers and writers on many threads: a writer is always alone, readers overlap.
TEST(CReadWriteLockTest, WritersAreAloneUnderLoad) {
  CReadWriteLock lock;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<bool> broken{false};
  long shared = 0;  // written by writers only, read by readers: TSan checks the exclusion
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        if ((round + t) % 4 == 0) {
          lock.WriteAcquire();
          if (writers.fetch_add(1) != 0 || readers.load() != 0) broken = true;
          ++shared;
          writers.fetch_sub(1);
          lock.WriteRelease();
        } else {
          lock.ReadAcquire();
          readers.fetch_add(1);
          if (writers.load() != 0) broken = true;
          volatile long seen = shared;
          (void)seen;
          readers.fetch_sub(1);
          lock.ReadRelease();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(broken);
  EXPECT_EQ(shared, 6 * 500);
}

}  // namespace
