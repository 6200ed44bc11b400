// NativeThread: the POSIX thread behind CThread and CThreadEx and the way it is
// ended. Internal to the library (nothing of it is exported); it sits in this
// folder only because the thread classes hold it by value.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "SysprimApi.h"

namespace ORVIK2 {

class SYSPRIM_LOCAL NativeThread {
 public:
  // How long a cancelled thread gets to unwind before it is given up.
  static constexpr int kCancelGraceMs = 2000;

  NativeThread() = default;
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;

  // Starts entry(arg) on a new thread (default stack size) that has an alternate
  // signal stack while it runs; 0 or the error code of pthread_create, or EBUSY
  // while a thread that End gave up still runs. Only when no thread is held.
  int Create(void* (*entry)(void*), void* arg);
  // The thread's own last act; also runs while a cancelled thread unwinds.
  void MarkEnded();
  // Waits for the held thread to end, at most `milliseconds` (negative: without
  // limit). When the limit runs out the thread is cancelled (it acts at its next
  // cancellation point: a wait, a sleep) and gets kCancelGraceMs more; one that
  // still runs is detached and reported on standard error under `owner`.
  // The handle is spent afterwards: call Forget.
  void End(int milliseconds, const char* owner);
  void Forget();
  // The opaque handle; null when no thread is held.
  void* Id() const;

 private:
  bool WaitEnded(int milliseconds);
  static void* Trampoline(void* self);

  void* (*m_entry)(void*) = nullptr;
  void* m_arg = nullptr;
  pthread_t m_thread{};
  bool m_held = false;
  std::mutex m_endLock;
  std::condition_variable m_endedCv;
  bool m_ended = false;
  bool m_givenUp = false;  // End detached the last thread (under m_endLock)
};

}  // namespace ORVIK2
