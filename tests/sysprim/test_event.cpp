#include "sysprim/CEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TestWait.h"
#include "sysprim/CThreadEx.h"

using namespace ORVIK2;
using sysprim_test::ElapsedMs;
using sysprim_test::ScaledMs;
using sysprim_test::Sleep;
using sysprim_test::WaitUntil;
using sysprim_test::WaitUntilSleeping;

namespace {

// One step on an event: 'S' Set, 'R' Reset (both expect 0), 'W' Wait(0).
struct Step {
  char operation;
  int expected;
};

struct SequenceCase {
  const char* name;
  bool initialState;
  std::vector<Step> steps;
};

TEST(CEventTest, AutoResetSequences) {
  const SequenceCase cases[] = {
      {"made unsignalled", false, {{'W', EVENT_TIMEOUT}, {'S', 0}, {'W', EVENT_SIGNALED}, {'W', EVENT_TIMEOUT}}},
      {"made signalled", true, {{'W', EVENT_SIGNALED}, {'W', EVENT_TIMEOUT}}},
      {"signals do not count up", false, {{'S', 0}, {'S', 0}, {'W', EVENT_SIGNALED}, {'W', EVENT_TIMEOUT}}},
      {"reset drops a pending signal", false, {{'S', 0}, {'R', 0}, {'W', EVENT_TIMEOUT}}},
      {"reset of an unsignalled event", true, {{'R', 0}, {'R', 0}, {'W', EVENT_TIMEOUT}, {'S', 0}, {'W', EVENT_SIGNALED}}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    CEvent event(c.initialState);
    int index = 0;
    for (const Step& step : c.steps) {
      const int result = step.operation == 'S' ? event.Set() : step.operation == 'R' ? event.Reset() : event.Wait(0);
      EXPECT_EQ(result, step.expected) << "step " << index << " '" << step.operation << "'";
      ++index;
    }
  }
}

TEST(CEventTest, PendingSignalEndsAnUnlimitedWaitAtOnce) {
  CEvent event;
  ASSERT_EQ(event.Set(), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.Wait(-1), EVENT_SIGNALED);
  EXPECT_LT(ElapsedMs(start), ScaledMs(5000));
}

TEST(CEventTest, WaitTimesOutAfterItsLimit) {
  CEvent event;
  const int limit = ScaledMs(100);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.Wait(limit), EVENT_TIMEOUT);
  const double took = ElapsedMs(start);
  EXPECT_GE(took, limit - 1);
  EXPECT_LT(took, limit + ScaledMs(5000));
}

class Waiter {
 public:
  explicit Waiter(CEvent& event) : m_event(event), m_thread([this] {
    tid = sysprim_test::CurrentTid();
    result = m_event.Wait(-1);
    done = true;
  }) {}
  // Also when a test failed half-way: release the waiter before joining it. One
  // that no Set releases would hang the join: the binary ends with a message instead.
  ~Waiter() {
    const bool left = WaitUntil(
        [this] {
          if (!done) m_event.Set();
          return done.load();
        },
        20000);
    if (!left) {
      std::fprintf(stderr, "a waiter on the event was never released\n");
      std::abort();
    }
    m_thread.join();
  }

  std::atomic<pid_t> tid{0};
  std::atomic<int> result{-2};
  std::atomic<bool> done{false};

 private:
  CEvent& m_event;
  std::thread m_thread;
};

bool Blocked(Waiter& waiter) {
  return WaitUntil([&] { return waiter.tid != 0; }, 10000) &&
         WaitUntilSleeping(waiter.tid, Sleep::OnCondition, 10000);
}

// Each Set releases exactly one blocked waiter, also when two come back to back,
// and leaves nothing pending behind.
TEST(CEventTest, EachSetReleasesOneBlockedWaiter) {
  for (const bool backToBack : {false, true}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::string(backToBack ? "back to back" : "one at a time") + ", round " + std::to_string(round));
      CEvent event;
      Waiter first(event);
      Waiter second(event);
      ASSERT_TRUE(Blocked(first));
      ASSERT_TRUE(Blocked(second));

      ASSERT_EQ(event.Set(), 0);
      if (!backToBack) {
        ASSERT_TRUE(WaitUntil([&] { return first.done || second.done; }, 10000));
        Waiter& left = first.done ? second : first;
        ASSERT_TRUE(WaitUntilSleeping(left.tid, Sleep::OnCondition, 10000));
        EXPECT_FALSE(left.done);
      }
      ASSERT_EQ(event.Set(), 0);
      ASSERT_TRUE(WaitUntil([&] { return first.done && second.done; }, 10000));
      EXPECT_EQ(first.result, EVENT_SIGNALED);
      EXPECT_EQ(second.result, EVENT_SIGNALED);
      EXPECT_EQ(event.Wait(0), EVENT_TIMEOUT);
    }
  }
}

// A waiter ended by force leaves the queue: the next Set is not spent on it.
TEST(CEventTest, WaiterEndedByForceTakesNoSignal) {
  class Blocker : public CThreadEx {
   public:
    explicit Blocker(CEvent& event) : m_event(event) {}
    ~Blocker() override { Stop(-1); }
    int32_t Run() override {
      tid = sysprim_test::CurrentTid();
      m_event.Wait(-1);
      return 0;
    }
    std::atomic<pid_t> tid{0};

   private:
    CEvent& m_event;
  };

  CEvent event;
  Blocker blocker(event);
  ASSERT_EQ(blocker.Start(), 0);
  ASSERT_TRUE(WaitUntil([&] { return blocker.tid != 0; }, 10000));
  ASSERT_TRUE(WaitUntilSleeping(blocker.tid, Sleep::OnCondition, 10000));
  // Stop's ask and wake do not reach this Run: it is cancelled after the limit.
  blocker.Stop(ScaledMs(50));
  ASSERT_FALSE(blocker.IsRunning());

  ASSERT_EQ(event.Set(), 0);
  EXPECT_EQ(event.Wait(0), EVENT_SIGNALED);
}

}  // namespace
