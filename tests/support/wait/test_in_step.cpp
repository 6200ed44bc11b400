// The stress tests' pacing: a fast thread is held to the slow one's rounds, a
// thread that has left holds nobody, and a stalled one ends every thread's rounds.
#include "InStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(InStep, NoThreadGetsMoreThanItsLeadAhead) {
  constexpr int kRounds = 40;
  for (const int lead : {1, 3}) {
    SCOPED_TRACE("lead " + std::to_string(lead));
    testwait::InStep steps(2, lead);
    std::atomic<int> slowDone{0};
    int mostAhead = 0;  // of the fast thread, over the rounds the slow one finished
    std::thread slow([&] {
      for (int round = 0; round < kRounds && steps.Begin(1); ++round) {
        std::this_thread::sleep_for(2ms);
        ++slowDone;
      }
      steps.Leave(1);
    });
    for (int round = 0; round < kRounds && steps.Begin(0); ++round) {
      mostAhead = std::max(mostAhead, round - slowDone.load());
    }
    steps.Leave(0);
    slow.join();
    EXPECT_FALSE(steps.timedOut());
    EXPECT_EQ(slowDone.load(), kRounds);
    // Round n (from 1) begins once the other has begun round n - lead, so has
    // finished n - lead - 1 rounds: the one with index n - 1 is at most `lead` ahead.
    EXPECT_LE(mostAhead, lead);
    EXPECT_GE(mostAhead, 1) << "the threads never overlapped";
  }
}

TEST(InStep, AThreadThatLeftHoldsNobody) {
  testwait::InStep steps(2);
  std::thread brief([&] {
    EXPECT_TRUE(steps.Begin(1));
    steps.Leave(1);
  });
  brief.join();
  int rounds = 0;
  while (rounds < 100 && steps.Begin(0, 10s)) ++rounds;
  EXPECT_EQ(rounds, 100);
  EXPECT_FALSE(steps.timedOut());
}

TEST(InStep, AStalledThreadEndsEveryonesRounds) {
  testwait::InStep steps(3);
  ASSERT_TRUE(steps.Begin(2));  // and no more rounds, nor a Leave
  std::vector<int> rounds(2, 0);
  std::vector<std::thread> threads;
  for (int who = 0; who < 2; ++who) {
    threads.emplace_back([&, who] {
      while (steps.Begin(who, 200ms)) ++rounds[static_cast<size_t>(who)];
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(steps.timedOut());
  // A third round needs the stalled thread at its second.
  EXPECT_LE(rounds[0], 2);
  EXPECT_LE(rounds[1], 2);
  EXPECT_FALSE(steps.Begin(2));
}

}  // namespace
