// The notice worker's gate: both conditions at once, and a stop that ends every wait.
#include "net/notices/PushmsgGate.h"

#include "../Eventually.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using sysprim_test::Sleep;

// A thread in one of the gate's waits; `result` is set when the wait returns.
struct GateThread {
  explicit GateThread(std::function<bool()> wait)
      : thread([this, wait = std::move(wait)] {
          tid = sysprim_test::CurrentTid();
          result = wait() ? 1 : 0;
        }) {}
  ~GateThread() { thread.join(); }
  bool Returned() const { return result.load() != -1; }
  // True once it has looked at the gate and sleeps on it.
  bool Blocked() const {
    return Eventually([&] { return tid.load() != 0; }) &&
           sysprim_test::WaitUntilSleeping(tid.load(), Sleep::OnCondition, 15000);
  }
  std::atomic<pid_t> tid{0};
  std::atomic<int> result{-1};
  std::thread thread;
};

TEST(PushmsgGate, OpensOnlyWhileBothConditionsHold) {
  struct Step {
    const char* what;
    bool noPopup;
    bool queueNotEmpty;
    bool open;
  };
  // From the start state: no pop-up, empty queue.
  const Step steps[] = {
      {"start: nothing queued", true, false, false},
      {"a pop-up shows, nothing queued", false, false, false},
      {"a pop-up shows, notices queued", false, true, false},
      {"no pop-up, notices queued", true, true, true},
  };
  for (const Step& step : steps) {
    PushmsgGate gate;
    gate.SetNoPopup(step.noPopup);
    gate.SetQueueNotEmpty(step.queueNotEmpty);
    {
      GateThread waiter([&] { return gate.WaitUntilOpen(); });
      if (step.open) {
        EXPECT_TRUE(Eventually([&] { return waiter.Returned(); })) << step.what;
        EXPECT_EQ(waiter.result.load(), 1) << step.what;
      } else {
        EXPECT_TRUE(waiter.Blocked()) << step.what;
        EXPECT_FALSE(waiter.Returned()) << step.what;
        // Opening it lets the waiter through.
        gate.SetNoPopup(true);
        gate.SetQueueNotEmpty(true);
        EXPECT_TRUE(Eventually([&] { return waiter.Returned(); })) << step.what;
        EXPECT_EQ(waiter.result.load(), 1) << step.what;
      }
    }
  }
}

TEST(PushmsgGate, StopEndsSleepsAndWaitsNowAndLater) {
  PushmsgGate gate;
  GateThread sleeper([&] { return gate.Sleep(std::chrono::hours(1)); });
  GateThread waiter([&] { return gate.WaitUntilOpen(); });
  // Both inside their waits when the stop comes.
  EXPECT_TRUE(sleeper.Blocked());
  EXPECT_TRUE(waiter.Blocked());
  gate.Stop();
  EXPECT_TRUE(Eventually([&] { return sleeper.Returned() && waiter.Returned(); }));
  EXPECT_EQ(sleeper.result.load(), 0);
  EXPECT_EQ(waiter.result.load(), 0);

  // After the stop every wait answers at once, even an open gate's.
  gate.SetQueueNotEmpty(true);
  EXPECT_FALSE(gate.Sleep(std::chrono::hours(1)));
  EXPECT_FALSE(gate.WaitUntilOpen());
}

TEST(PushmsgGate, OnlyAStopEndsASleepEarly) {
  PushmsgGate gate;
  std::atomic<bool> sleeping{true};
  std::thread changer([&] {
    for (bool set = true; sleeping; set = !set) {
      gate.SetQueueNotEmpty(set);
      gate.SetNoPopup(set);
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto start = TestClock::now();
  EXPECT_TRUE(gate.Sleep(50ms));
  EXPECT_GE(MsSince(start), 50);
  sleeping = false;
  changer.join();
}

}  // namespace
