// CNamedEvent: a manual-reset event shared by name between this user's
// processes. Set releases every waiter and the event stays signalled until Reset;
// every holder sees the same state.
//
// Names follow CSharedMem's scheme in a table of their own ("/sysprim-event.
// <uid>.<name>"); an unnamed event is shared with the children this process makes
// by fork. The event keeps no lock, so a holder that dies at any moment leaves it
// whole. Waits are not cancellation points: a thread is woken from one by Set.
#pragma once

#include <memory>

#include "SysprimApi.h"

namespace ORVIK2 {

class SharedObject;

class SYSPRIM_API CNamedEvent {
 public:
  CNamedEvent();
  ~CNamedEvent();
  CNamedEvent(const CNamedEvent&) = delete;
  CNamedEvent& operator=(const CNamedEvent&) = delete;

  // Lets go of a held event; makes the event `name` (null or empty: unnamed),
  // signalled when `initialState` is true, or takes the existing one (whose state
  // stays). 0 when made, 1 when taken, -1 when no event is held afterwards.
  int Init(const char* name, bool initialState);
  // Waits at most `milliseconds` (negative: without limit; 0 only looks) for the
  // event to be signalled: 0 when it is (it stays so), also when a Set came and a
  // Reset followed during the wait; 1 when the time ran out; -2 without an event
  // or when the wait failed.
  int Wait(int milliseconds);
  // 0, or -2 without an event.
  int Set();
  // 0, or -2 without an event.
  int Reset();
  // Lets go of the event: 0, or -1 when none was held.
  int Close();

 private:
  std::unique_ptr<SharedObject> m_event;  // null while none is held
};

}  // namespace ORVIK2
