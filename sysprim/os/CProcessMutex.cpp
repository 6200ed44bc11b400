#include "sysprim/CProcessMutex.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "SharedObject.h"

namespace ORVIK2 {

namespace {

// Checked in every build: a call without a mutex is a fault of the caller.
void Check(bool holds, const char* expression) {
  if (holds) return;
  fprintf(stderr, "process_mutex: Assertion `%s' failed.\n", expression);
  abort();
}

pthread_mutex_t* MutexOf(const std::unique_ptr<SharedObject>& object) {
  return object ? static_cast<pthread_mutex_t*>(object->view()) : nullptr;
}

bool MakeMutex(void* view) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(static_cast<pthread_mutex_t*>(view), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}

// A lock that came back with its owner dead is ours like any other; marking it
// consistent keeps it usable for the next owners.
int Taken(pthread_mutex_t* mutex, int rc) {
  if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(mutex);
  return rc;
}

}  // namespace

CProcessMutex::CProcessMutex() = default;

CProcessMutex::CProcessMutex(const char* name) { Init(name); }

CProcessMutex::~CProcessMutex() { LetGo(); }

int CProcessMutex::Init(const char* name) {
  LetGo();
  m_hMutex = SharedObject::Make("-mutex", name != nullptr && *name != '\0' ? name : nullptr, sizeof(pthread_mutex_t),
                                SharedObject::kCreate | SharedObject::kExactSize, MakeMutex);
  return m_hMutex ? 0 : -1;
}

int CProcessMutex::Acquire() {
  Check(m_hMutex != nullptr, "m_hMutex != NULL");
  pthread_mutex_t* mutex = MutexOf(m_hMutex);
  if (Taken(mutex, pthread_mutex_lock(mutex)) != 0) return -1;
  ++m_holds;
  return 0;
}

int CProcessMutex::TryAcquire() {
  pthread_mutex_t* mutex = MutexOf(m_hMutex);
  if (mutex == nullptr) return -1;
  const int rc = Taken(mutex, pthread_mutex_trylock(mutex));
  if (rc == EBUSY) return SYSPRIM_WAIT_TIMEOUT;
  if (rc != 0) return -1;
  ++m_holds;
  return 0;
}

int CProcessMutex::Release() {
  Check(m_hMutex != nullptr, "NULL != m_hMutex");
  if (pthread_mutex_unlock(MutexOf(m_hMutex)) != 0) return 0;
  --m_holds;
  return 1;
}

void CProcessMutex::LetGo() {
  if (m_hMutex) m_hMutex->Detach(m_holds.load() <= 0);
  m_hMutex.reset();
  m_holds = 0;
}

}  // namespace ORVIK2
