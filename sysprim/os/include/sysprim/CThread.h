// CThread: the sibling of CThreadEx (same members, same stop protocol and the same
// rules for Start, Stop and destruction: see CThreadEx.h). It differs in its lock:
// the lock is held during the whole of Start and while Stop asks and wakes
// (Signal runs under it), never while Stop waits, so Run may take it; IsRunning
// reads the flag without it.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "CThreadMutex.h"
#include "NativeThread.h"
#include "SysprimApi.h"

namespace ORVIK2 {

class SYSPRIM_API CThread {
 public:
  CThread();
  // Stops a running thread with the base protocol and 100 ms: subclasses and
  // owners call Stop(-1) in their own destructors.
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  virtual void Stop(int milliseconds);
  virtual void Signal();
  virtual int32_t Run() = 0;

  int Start();
  bool IsRunning() const;
  void SetStatus(bool running);
  bool IsTerminated() const;
  void* GetId() const;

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
  mutable CThreadMutex m_lock;
  std::mutex m_lifecycle;  // one Start or Stop at a time
};

}  // namespace ORVIK2
