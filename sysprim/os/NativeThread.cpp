#include "sysprim/NativeThread.h"

#include <errno.h>
#include <stdio.h>

#include "altstack/ScopedAltStack.h"

#include <chrono>

namespace ORVIK2 {

int NativeThread::Create(void* (*entry)(void*), void* arg) {
  {
    std::lock_guard<std::mutex> lock(m_endLock);
    // A thread that End gave up still runs, and its last steps write to its owner:
    // a new thread would be marked ended by them, and never be waited for.
    if (m_givenUp && !m_ended) return EBUSY;
    m_givenUp = false;
    m_ended = false;
  }
  m_entry = entry;
  m_arg = arg;
  const int error = pthread_create(&m_thread, nullptr, &NativeThread::Trampoline, this);
  m_held = error == 0;
  return error;
}

// The entry and its argument are read before the body runs; once the body has
// marked the thread ended, the object may be gone (only locals are touched).
void* NativeThread::Trampoline(void* self) {
  const NativeThread& thread = *static_cast<NativeThread*>(self);
  void* (*const entry)(void*) = thread.m_entry;
  void* const arg = thread.m_arg;
  // A crash handler of the program still runs when the body overflows its stack.
  const altstack::ScopedAltStack signalStack;
  return entry(arg);
}

void NativeThread::MarkEnded() {
  std::lock_guard<std::mutex> lock(m_endLock);
  m_ended = true;
  m_endedCv.notify_all();
}

// Waits on the steady clock rather than with pthread_timedjoin_np, whose limit is
// on the wall clock.
bool NativeThread::WaitEnded(int milliseconds) {
  std::unique_lock<std::mutex> lock(m_endLock);
  const auto ended = [this] { return m_ended; };
  if (milliseconds < 0) {
    m_endedCv.wait(lock, ended);
    return true;
  }
  return m_endedCv.wait_for(lock, std::chrono::milliseconds(milliseconds), ended);
}

void NativeThread::End(int milliseconds, const char* owner) {
  if (!m_held) return;
  if (!WaitEnded(milliseconds)) {
    pthread_cancel(m_thread);
    if (!WaitEnded(kCancelGraceMs)) {
      {
        std::lock_guard<std::mutex> lock(m_endLock);
        m_givenUp = true;
      }
      pthread_detach(m_thread);
      fprintf(stderr, "%s: the thread did not end when cancelled; it is left running, detached\n", owner);
      return;
    }
  }
  // It has passed its last step, so this join returns at once.
  pthread_join(m_thread, nullptr);
}

void NativeThread::Forget() {
  m_held = false;
  m_thread = pthread_t{};
}

void* NativeThread::Id() const { return m_held ? reinterpret_cast<void*>(m_thread) : nullptr; }

}  // namespace ORVIK2
