// Polling and time helpers for the tests that run against real servers: generous
// limits, so they pass on a loaded machine and under the sanitizers.
#pragma once

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

using TestClock = std::chrono::steady_clock;

// Polls `done` until it holds or `timeout` passes.
template <class Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds timeout = 15s) {
  const auto until = TestClock::now() + timeout;
  while (!done()) {
    if (TestClock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

inline long long MsSince(TestClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TestClock::now() - start).count();
}
