#include "sysprim/CThread.h"

#include "sysprim/CAutoMutex.h"

namespace ORVIK2 {

CThread::CThread() = default;

// By now the object is a CThread again: see ~CThreadEx.
CThread::~CThread() { CThread::Stop(100); }

int CThread::Start() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  CAutoMutex lock(&m_lock);
  if (m_running) return 1;
  EndThread(-1);  // one whose Run returned by itself
  // Set before the thread exists: a Run that returns at once must not leave it set.
  m_running = true;
  const int error = m_thread.Create(&CThread::ThreadProc, this);
  if (error != 0) m_running = false;
  return error;
}

void CThread::Stop(int milliseconds) {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  bool running;
  {
    CAutoMutex lock(&m_lock);
    running = m_running;
    if (running) {
      m_terminated = true;
      Signal();
    }
  }
  if (!running) {
    EndThread(-1);
    return;
  }
  EndThread(milliseconds);
  m_terminated = false;
  SetStatus(false);
}

void CThread::Signal() {}

bool CThread::IsRunning() const { return m_running; }

void CThread::SetStatus(bool running) {
  CAutoMutex lock(&m_lock);
  m_running = running;
}

bool CThread::IsTerminated() const { return m_terminated; }

void* CThread::GetId() const {
  CAutoMutex lock(&m_lock);
  return m_thread.Id();
}

void CThread::IncreaseLoops() { m_loops.fetch_add(1, std::memory_order_relaxed); }

uint32_t CThread::GetLoops() { return m_loops.load(std::memory_order_relaxed); }

bool CThread::IsActive() {
  const uint32_t loops = GetLoops();
  return m_lastLoops.exchange(loops, std::memory_order_relaxed) != loops;
}

void CThread::EndThread(int milliseconds) {
  m_thread.End(milliseconds, "CThread::Stop");
  CAutoMutex lock(&m_lock);
  m_thread.Forget();
}

void* CThread::ThreadProc(void* arg) {
  // Runs on every way out of Run, also while a cancelled thread unwinds.
  struct Finish {
    CThread* self;
    ~Finish() {
      self->m_running = false;
      self->m_thread.MarkEnded();
    }
  } finish{static_cast<CThread*>(arg)};
  const int32_t result = finish.self->Run();
  return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

}  // namespace ORVIK2
