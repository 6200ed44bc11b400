// CThreadEx: a thread base class. Derive, implement Run, Start it.
//
// Stop protocol, Stop(milliseconds):
//   1. not running: return (a thread whose Run returned by itself is reaped);
//   2. ask: IsTerminated turns true; wake: Signal (virtual) runs;
//   3. join: wait for the thread, at most `milliseconds` (-1: without limit);
//   4. when the limit runs out the thread is cancelled (it ends at its next
//      cancellation point, unwinding its frames) and joined again with a limit;
//      one that still does not end is detached and reported on standard error;
//   5. the object is idle again: not running, not terminated, no handle.
// Locks that Run took itself and did not scope are its own business when it is
// ended by force. A Run that blocks on something of its own wakes through an
// override of Signal, or of Stop that wakes it first and then calls
// CThreadEx::Stop. Stop is never called from the object's own Run.
//
// Running is true from the moment Start returns 0 until Run has returned or Stop
// is done, so a Stop right after Start waits for Run. Start, Stop and the
// destructor may be called from any thread but the object's own; a concurrent
// Start waits for a Stop in progress, and concurrent Stops join once.
//
// Destruction: the base destructor runs after the derived part is gone, so it
// cannot stop a running subclass safely (it uses the base protocol, 100 ms, and
// then ends the thread by force). Subclasses and owners call Stop(-1) in their
// own destructors.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "CThreadMutex.h"
#include "NativeThread.h"
#include "SysprimApi.h"

namespace ORVIK2 {

class SYSPRIM_API CThreadEx {
 public:
  CThreadEx();
  virtual ~CThreadEx();
  CThreadEx(const CThreadEx&) = delete;
  CThreadEx& operator=(const CThreadEx&) = delete;

  virtual void Stop(int milliseconds);
  // The wake-up hook of the stop protocol; the base does nothing.
  virtual void Signal();
  // The thread body; its result is the thread's exit code.
  virtual int32_t Run() = 0;

  // 1 when already running (nothing else happens); 0 when the thread was made;
  // otherwise the system's error code, and the object stays idle.
  int Start();
  bool IsRunning();
  void SetStatus(bool running);
  bool IsTerminated() const;
  // The thread's opaque handle; null when there is none.
  void* GetId() const;

  // Progress counting for a supervisor: the body calls IncreaseLoops once per
  // pass; IsActive tells whether it did since the previous IsActive.
  void IncreaseLoops();
  uint32_t GetLoops();
  bool IsActive();

 private:
  SYSPRIM_LOCAL static void* ThreadProc(void* self);
  SYSPRIM_LOCAL void EndThread(int milliseconds);

  std::atomic<bool> m_terminated{false};
  std::atomic<bool> m_running{false};
  NativeThread m_thread;
  std::atomic<uint32_t> m_loops{0};
  std::atomic<uint32_t> m_lastLoops{0};
  mutable CThreadMutex m_lock;  // the running flag and the handle
  std::mutex m_lifecycle;       // one Start or Stop at a time
};

}  // namespace ORVIK2
