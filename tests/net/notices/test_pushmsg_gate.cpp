// The notice worker's gate: both conditions at once, and a stop that ends every wait.
#include "net/notices/PushmsgGate.h"

#include "../Eventually.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using sysprim_test::Sleep;

// A thread blocked in WaitUntilOpen; `result` is set when the wait returns.
struct Waiter {
  explicit Waiter(PushmsgGate& gate)
      : thread([this, &gate] {
          tid = sysprim_test::CurrentTid();
          result = gate.WaitUntilOpen() ? 1 : 0;
        }) {}
  ~Waiter() { thread.join(); }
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
      Waiter waiter(gate);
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
  std::atomic<int> slept{-1};
  std::atomic<pid_t> sleeperTid{0};
  std::thread sleeper([&] {
    sleeperTid = sysprim_test::CurrentTid();
    slept = gate.Sleep(std::chrono::hours(1)) ? 1 : 0;
  });
  Waiter waiter(gate);
  // Both inside their waits when the stop comes.
  EXPECT_TRUE(Eventually([&] { return sleeperTid.load() != 0; }));
  EXPECT_TRUE(sysprim_test::WaitUntilSleeping(sleeperTid.load(), Sleep::OnCondition, 15000));
  EXPECT_TRUE(waiter.Blocked());
  gate.Stop();
  EXPECT_TRUE(Eventually([&] { return slept.load() != -1 && waiter.Returned(); }));
  sleeper.join();
  EXPECT_EQ(slept.load(), 0);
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
