// The one polling loop of the tests. Every limit is multiplied by
// QUILLON_TEST_TIME_SCALE (default 1), so slow or instrumented runs can stretch
// them all at once; the callers' own names (WaitUntil, Eventually, ...) wrap it.
#pragma once

#include <chrono>
#include <cstdlib>

namespace testwait {

// `limit` stretched by QUILLON_TEST_TIME_SCALE; a missing or non-positive scale is 1.
inline std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) {
  const char* text = std::getenv("QUILLON_TEST_TIME_SCALE");
  const double scale = text != nullptr ? std::atof(text) : 1.0;
  return std::chrono::milliseconds(static_cast<long long>(limit.count() * (scale > 0 ? scale : 1.0)));
}

// The same for a limit in milliseconds, as Qt's waits take it.
inline int ScaledMs(int limitMs) { return static_cast<int>(Scaled(std::chrono::milliseconds(limitMs)).count()); }

// Calls `idle` between checks until `done()` holds or the scaled `limit` passes;
// answers `done()`.
template <class Predicate, class Idle>
bool PollUntil(Predicate&& done, std::chrono::milliseconds limit, Idle&& idle) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    idle();
  }
  return true;
}

}  // namespace testwait
