// Polling and time helpers for the tests that run against real servers: generous
// limits, so they pass on a loaded machine and under the sanitizers.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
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

// Runs `work` on a thread of its own and aborts the binary when it has not ended
// within `limit`: a deadlock becomes a failure with a message instead of a hang.
template <class Work>
void Within(std::chrono::seconds limit, const char* what, Work work) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    work();
    done.set_value();
  });
  if (finished.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: %s did not end within %llds\n", what, static_cast<long long>(limit.count()));
    std::abort();
  }
  worker.join();
}
