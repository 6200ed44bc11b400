// Threads of a stress test that run their rounds side by side: none begins a round
// more than `lead` rounds ahead of the slowest. The test then does the same work on
// any machine, and no thread floods another that is busy (a queue, an event loop,
// a contended lock).
//
// A round that lasts past the limit (scaled, PollUntil) fails the test and ends
// every thread's rounds. A thread that then still neither begins a round nor leaves
// within the limit is stuck (a deadlock in the code under test): it cannot be
// joined, and detached it would run on into the test's freed objects, so the test
// program ends at once (abort) with a line that names it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PollUntil.h"

namespace testwait {

class InStep {
 public:
  explicit InStep(int threads, int lead = 1, std::chrono::milliseconds limit = std::chrono::seconds(60))
      : threads_(static_cast<size_t>(threads)), lead_(lead), limit_(Scaled(limit)) {
    watch_ = std::thread([this] { Watch(); });
  }
  ~InStep() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ending_ = true;
    }
    changed_.notify_all();
    watch_.join();
  }
  InStep(const InStep&) = delete;
  InStep& operator=(const InStep&) = delete;

  // Thread `who` (0 to threads - 1) is about to begin its next round: waits until
  // every other thread has begun at least that round's number minus `lead`, or has
  // left. False once a round has lasted past the limit (the test has failed then):
  // the caller ends its rounds, and counts as left.
  bool Begin(int who) {
    std::unique_lock<std::mutex> hold(lock_);
    Thread& me = threads_[static_cast<size_t>(who)];
    if (timedOut_) {
      me.left = true;
      return false;
    }
    const long mine = ++me.begun;
    me.waiting = true;
    // A thread that has not begun yet is timed from when somebody waits for it.
    if (!MayGo(who, mine)) {
      for (Thread& other : threads_) {
        if (other.begun == 0 && !other.left && !other.timed) {
          other.timed = true;
          other.since = Clock::now();
        }
      }
    }
    changed_.notify_all();
    changed_.wait(hold, [&] { return timedOut_ || MayGo(who, mine); });
    me.waiting = false;
    me.timed = true;
    me.since = Clock::now();
    if (timedOut_) me.left = true;
    changed_.notify_all();
    return !timedOut_;
  }

  // Thread `who` has no more rounds: the others no longer wait for it.
  void Leave(int who) {
    std::lock_guard<std::mutex> hold(lock_);
    threads_[static_cast<size_t>(who)].left = true;
    changed_.notify_all();
  }

  bool timedOut() const {
    std::lock_guard<std::mutex> hold(lock_);
    return timedOut_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Thread {
    long begun = 0;
    bool waiting = false;  // inside Begin, for the others
    bool left = false;
    bool timed = false;       // since holds
    Clock::time_point since;  // its round began, or somebody began to wait for it
  };

  // Round `mine` of `who` may begin.
  bool MayGo(int who, long mine) const {
    for (size_t other = 0; other < threads_.size(); ++other) {
      const Thread& t = threads_[other];
      if (other != static_cast<size_t>(who) && !t.left && t.begun < mine - lead_) return false;
    }
    return true;
  }

  // The one clock: a round past the limit fails the test and ends the rounds; a
  // thread still not done a limit later ends the program.
  void Watch() {
    std::unique_lock<std::mutex> hold(lock_);
    Clock::time_point endedAt;
    while (!ending_) {
      const Clock::time_point now = Clock::now();
      const Thread* oldest = nullptr;
      for (const Thread& t : threads_) {
        if (t.timed && !t.left && !t.waiting && (oldest == nullptr || t.since < oldest->since)) oldest = &t;
      }
      Clock::time_point next = now + limit_;
      if (oldest != nullptr) {
        const size_t who = static_cast<size_t>(oldest - threads_.data());
        if (!timedOut_ && now - oldest->since > limit_) {
          timedOut_ = true;
          endedAt = now;
          ADD_FAILURE() << "InStep: thread " << who << " has been in round " << oldest->begun << " for more than "
                        << limit_.count() << " ms";
          changed_.notify_all();
        } else if (timedOut_ && now - endedAt > limit_) {
          Abort(who, oldest->begun);
        }
        next = (timedOut_ ? endedAt : oldest->since) + limit_ + std::chrono::milliseconds(1);
      }
      changed_.wait_until(hold, next);
    }
  }

  void Abort(size_t who, long round) const {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "InStep: thread %zu is stuck in round %ld (a deadlock in the code under test?): it cannot be "
                 "joined, so the test program ends here\n",
                 who, round);
    std::abort();
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Thread> threads_;
  const int lead_;
  const std::chrono::milliseconds limit_;
  bool timedOut_ = false;
  bool ending_ = false;
  std::thread watch_;  // last: starts once the rest is set
};

}  // namespace testwait
