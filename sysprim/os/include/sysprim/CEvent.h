// CEvent: an unnamed auto-reset event. A Set with no waiter leaves one pending
// signal (Sets do not count up); a Set with waiters releases exactly one of them,
// the longest waiting; every successful Wait consumes the signal.
// Any thread may Set, Reset or Wait. Waits are cancellation points: a thread
// cancelled inside Wait leaves the event consistent, and a signal it was
// already granted passes on to the next waiter.
#pragma once

#include <memory>

#include "SysprimApi.h"

namespace ORVIK2 {

// The result of CEvent::Wait.
enum EVENTS {
  EVENT_SIGNALED = 0,
  EVENT_TIMEOUT = 1,
  EVENT_ABANDONED = 2,  // kept for abandoned wait objects; an event never gives it
  EVENT_FAILED = -1,    // no event, or the wait failed
};

class SYSPRIM_API CEvent {
 public:
  // Signalled at once when `initialState` is true. When the event cannot be made
  // the object has none: Wait answers EVENT_FAILED, Set and Reset -2.
  explicit CEvent(bool initialState = false);
  ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  // Waits at most `milliseconds` (negative: without limit; 0 only polls).
  EVENTS Wait(int milliseconds);
  // 0 when signalled, 1 when the system refused, -2 when there is no event.
  int Set();
  // 0 when reset, 1 when the system refused, -2 when there is no event.
  int Reset();

 private:
  struct State;
  std::unique_ptr<State> m_event;
};

}  // namespace ORVIK2
