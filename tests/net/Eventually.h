// Polling and time helpers for the tests that run against real servers: generous
// limits, so they pass on a loaded machine and under the sanitizers.
#pragma once

#include <chrono>
#include <thread>

#include "PollUntil.h"

using namespace std::chrono_literals;

using TestClock = std::chrono::steady_clock;

// Polls `done` until it holds or `timeout` passes.
template <class Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds timeout = 15s) {
  return testwait::PollUntil(done, timeout, [] { std::this_thread::sleep_for(5ms); });
}

inline long long MsSince(TestClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TestClock::now() - start).count();
}
