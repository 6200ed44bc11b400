// When the notice worker may ask for the next pop-up: while no pop-up shows and the
// queue may hold notices, both at once. The two conditions, and the request to stop,
// live under one mutex with one condition variable, so a waiter sees them change
// together and every wait ends at a stop. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class PushmsgGate {
 public:
  // No pop-up shows; the queue is empty.
  PushmsgGate() = default;

  PushmsgGate(const PushmsgGate&) = delete;
  PushmsgGate& operator=(const PushmsgGate&) = delete;

  void SetNoPopup(bool set);
  void SetQueueNotEmpty(bool set);
  bool NoPopup() const;

  // Sleeps for `time`; false when Stop came first (at once when it came before).
  bool Sleep(std::chrono::milliseconds time);

  // Waits until no pop-up shows and the queue is not empty, both at the same time;
  // false when Stop came first.
  bool WaitUntilOpen();

  // Ends every wait, now and later.
  void Stop();

 private:
  bool SetFlag(bool& flag, bool set);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool noPopup_ = true;
  bool queueNotEmpty_ = false;
  bool stopped_ = false;
};
