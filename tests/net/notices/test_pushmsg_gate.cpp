// The notice worker's gate: both conditions at once, and a stop that ends every wait.
#include "net/notices/PushmsgGate.h"

#include "../Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A thread blocked in WaitUntilOpen; `result` is set when the wait returns.
struct Waiter {
  explicit Waiter(PushmsgGate& gate) : thread([this, &gate] { result = gate.WaitUntilOpen() ? 1 : 0; }) {}
  ~Waiter() { thread.join(); }
  bool Returned() const { return result.load() != -1; }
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
        std::this_thread::sleep_for(50ms);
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
  std::thread sleeper([&] { slept = gate.Sleep(std::chrono::hours(1)) ? 1 : 0; });
  Waiter waiter(gate);
  std::this_thread::sleep_for(20ms);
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
