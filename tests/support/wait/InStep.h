// Threads of a stress test that run their rounds side by side: none begins a round
// more than `lead` rounds ahead of the slowest. The test then does the same work on
// any machine, and no thread floods another that is busy (a queue, an event loop,
// a contended lock). A wait that lasts past its limit (scaled, PollUntil) gives up
// for every thread, so that a stalled thread fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "PollUntil.h"

namespace testwait {

class InStep {
 public:
  explicit InStep(int threads, int lead = 1) : begun_(static_cast<size_t>(threads), 0), lead_(lead) {}

  // Thread `who` (0 to threads - 1) is about to begin its next round: waits until
  // every other thread has begun at least that round's number minus `lead`, or has
  // left. False once any wait has timed out: the caller ends its rounds.
  bool Begin(int who, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    long mine = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (timedOut_) return false;
      mine = ++begun_[static_cast<size_t>(who)];
    }
    const bool mayGo = PollUntil([&] { return MayGo(who, mine); }, limit,
                                 [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    std::lock_guard<std::mutex> hold(lock_);
    if (!mayGo) timedOut_ = true;
    return !timedOut_;
  }

  // Thread `who` has no more rounds: the others no longer wait for it.
  void Leave(int who) {
    std::lock_guard<std::mutex> hold(lock_);
    begun_[static_cast<size_t>(who)] = kLeft;
  }

  bool timedOut() const {
    std::lock_guard<std::mutex> hold(lock_);
    return timedOut_;
  }

 private:
  static constexpr long kLeft = 1L << 40;

  // Round `mine` of `who` may begin, or another thread's wait has timed out.
  bool MayGo(int who, long mine) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (timedOut_) return true;
    for (size_t other = 0; other < begun_.size(); ++other) {
      if (other != static_cast<size_t>(who) && begun_[other] < mine - lead_) return false;
    }
    return true;
  }

  mutable std::mutex lock_;
  std::vector<long> begun_;
  const int lead_;
  bool timedOut_ = false;
};

}  // namespace testwait
