/*
 * Keeps the gate's flags under mutex_ and wakes all waiters on changed_ when one changes. Both
 * waits re-check their predicate, so a spurious or surplus wakeup only sends a waiter back to
 * sleep.
 */
#include "net/notices/PushmsgGate.h"

// Returns whether the value differed, so a repeated set (true after true) wakes no one.
bool PushmsgGate::SetFlag(bool& flag, bool set) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const bool changed = flag != set;
  flag = set;
  return changed;
}

void PushmsgGate::SetNoPopup(bool set) {
  if (SetFlag(noPopup_, set)) changed_.notify_all();
}

void PushmsgGate::SetQueueNotEmpty(bool set) {
  if (SetFlag(queueNotEmpty_, set)) changed_.notify_all();
}

bool PushmsgGate::NoPopup() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return noPopup_;
}

bool PushmsgGate::Sleep(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, time, [this] { return stopped_; });
}

bool PushmsgGate::WaitUntilOpen() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || (noPopup_ && queueNotEmpty_); });
  return !stopped_;
}

void PushmsgGate::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}
