// The stress tests' pacing: a fast thread is held to the slow one's rounds, a
// thread that has left holds nobody, a stalled one fails the test and ends every
// thread's rounds, and one stuck for good ends the program.
#include "InStep.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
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
  testwait::InStep steps(2, 1, 10s);
  std::thread brief([&] {
    EXPECT_TRUE(steps.Begin(1));
    steps.Leave(1);
  });
  brief.join();
  int rounds = 0;
  while (rounds < 100 && steps.Begin(0)) ++rounds;
  EXPECT_EQ(rounds, 100);
  EXPECT_FALSE(steps.timedOut());
}

// Thread 2 of three begins a round and comes back only once the others have
// ended theirs: their rounds, and whether it may begin another.
void StallOneOfThree(std::vector<int>* rounds, bool* again) {
  testwait::InStep steps(3, 1, 2s);
  steps.Begin(2);
  std::vector<std::thread> threads;
  for (int who = 0; who < 2; ++who) {
    threads.emplace_back([&, who] {
      while (steps.Begin(who)) ++(*rounds)[static_cast<size_t>(who)];
    });
  }
  for (std::thread& thread : threads) thread.join();
  *again = steps.Begin(2);
}

// The test fails without being asked (no timedOut() here), and the stalled
// thread, once back, has no more rounds either.
TEST(InStep, AStalledThreadFailsTheTestAndEndsEveryonesRounds) {
  std::vector<int> rounds(2, 0);
  bool again = true;
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(StallOneOfThree(&rounds, &again), "thread 2 has been in round 1");
  // A third round needs the stalled thread at its second.
  EXPECT_LE(rounds[0], 2);
  EXPECT_LE(rounds[1], 2);
  EXPECT_FALSE(again);
}

// The last thread's last round, which nobody waits for, lasts until the steps
// have timed out.
void OverrunTheLastRound() {
  testwait::InStep steps(2, 1, 500ms);
  steps.Leave(1);
  ASSERT_TRUE(steps.Begin(0));
  ASSERT_TRUE(testwait::PollUntil([&] { return steps.timedOut(); }, 60s, [] { std::this_thread::sleep_for(1ms); }));
  steps.Leave(0);
}

TEST(InStep, ARoundPastTheLimitFailsWithNobodyWaiting) {
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(OverrunTheLastRound(), "thread 0 has been in round 1");
}

// Thread 1 begins a round and never comes back; thread 0 runs its rounds once it
// has begun, and then joins it.
void StickOneForGood() {
  testwait::InStep steps(2, 1, 200ms);
  std::promise<void> begun;
  std::thread stuck([&] {
    steps.Begin(1);
    begun.set_value();
    for (;;) ::pause();
  });
  begun.get_future().wait();
  while (steps.Begin(0)) {
  }
  stuck.join();
}

// A thread that never comes back cannot be joined: the program ends, saying which
// thread, instead of hanging in join() until ctest's limit.
TEST(InStepDeathTest, AThreadStuckForGoodEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(StickOneForGood(), "thread 1 is stuck in round 1");
}

}  // namespace
