#include "sysprim/CThreadEx.h"

#include "sysprim/CAutoMutex.h"

namespace ORVIK2 {

CThreadEx::CThreadEx() = default;

// By now the object is a CThreadEx again: the base protocol, without a subclass's
// Signal, with 100 ms before the thread is ended by force.
CThreadEx::~CThreadEx() { CThreadEx::Stop(100); }

int CThreadEx::Start() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  if (IsRunning()) return 1;
  EndThread(-1);  // one whose Run returned by itself
  CAutoMutex lock(&m_lock);
  // Set before the thread exists, so that a Stop right after Start waits for Run
  // and a Run that returns at once does not leave it set.
  m_running = true;
  const int error = m_thread.Create(&CThreadEx::ThreadProc, this);
  if (error != 0) m_running = false;
  return error;
}

void CThreadEx::Stop(int milliseconds) {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  if (!IsRunning()) {
    EndThread(-1);
    return;
  }
  m_terminated = true;
  Signal();
  EndThread(milliseconds);
  m_terminated = false;
  SetStatus(false);
}

void CThreadEx::Signal() {}

bool CThreadEx::IsRunning() {
  CAutoMutex lock(&m_lock);
  return m_running;
}

void CThreadEx::SetStatus(bool running) {
  CAutoMutex lock(&m_lock);
  m_running = running;
}

bool CThreadEx::IsTerminated() const { return m_terminated; }

void* CThreadEx::GetId() const {
  CAutoMutex lock(&m_lock);
  return m_thread.Id();
}

void CThreadEx::IncreaseLoops() { m_loops.fetch_add(1, std::memory_order_relaxed); }

uint32_t CThreadEx::GetLoops() { return m_loops.load(std::memory_order_relaxed); }

bool CThreadEx::IsActive() {
  const uint32_t loops = GetLoops();
  return m_lastLoops.exchange(loops, std::memory_order_relaxed) != loops;
}

void CThreadEx::EndThread(int milliseconds) {
  m_thread.End(milliseconds, "CThreadEx::Stop");
  CAutoMutex lock(&m_lock);
  m_thread.Forget();
}

void* CThreadEx::ThreadProc(void* arg) {
  // Runs on every way out of Run, also while a cancelled thread unwinds.
  struct Finish {
    CThreadEx* self;
    ~Finish() {
      self->SetStatus(false);
      self->m_thread.MarkEnded();
    }
  } finish{static_cast<CThreadEx*>(arg)};
  const int32_t result = finish.self->Run();
  return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

}  // namespace ORVIK2
