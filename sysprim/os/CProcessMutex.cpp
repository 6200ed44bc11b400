#include "sysprim/CProcessMutex.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "SharedObject.h"

namespace ORVIK2 {

namespace {

// Checked in every build: a call without a mutex is a fault of the caller.
void Check(bool holds, const char* expression) {
  if (holds) return;
  fprintf(stderr, "process_mutex: Assertion `%s' failed.\n", expression);
  abort();
}

// The shared object. The owner is kept beside the mutex so that a thread that
// does not own it is refused without an unlock call that is not its to make.
struct SharedMutex {
  pthread_mutex_t mutex;
  pid_t owner;  // the owning thread, 0 for none; read by anyone, written by the owner
  int depth;    // the owner's holds; written under the mutex
};

SharedMutex* MutexOf(const std::unique_ptr<SharedObject>& object) {
  return object ? static_cast<SharedMutex*>(object->view()) : nullptr;
}

bool MakeMutex(void* view) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(&static_cast<SharedMutex*>(view)->mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}

pid_t OwnerOf(const SharedMutex* shared) { return __atomic_load_n(&shared->owner, __ATOMIC_RELAXED); }

void SetOwner(SharedMutex* shared, pid_t owner) { __atomic_store_n(&shared->owner, owner, __ATOMIC_RELAXED); }

// After a lock call: 0 when the calling thread holds the mutex now. A lock that
// came back with its owner dead is ours like any other, with the dead owner's
// holds forgotten; marking it consistent keeps it usable for the next owners.
int Taken(SharedMutex* shared, int rc) {
  if (rc == EOWNERDEAD) {
    rc = pthread_mutex_consistent(&shared->mutex);
    shared->depth = 0;
  }
  if (rc != 0) return rc;
  ++shared->depth;
  SetOwner(shared, gettid());
  return 0;
}

}  // namespace

CProcessMutex::CProcessMutex() = default;

CProcessMutex::CProcessMutex(const char* name) { Init(name); }

CProcessMutex::~CProcessMutex() { LetGo(); }

int CProcessMutex::Init(const char* name) {
  LetGo();
  m_hMutex = SharedObject::Make("-mutex", name != nullptr && *name != '\0' ? name : nullptr, sizeof(SharedMutex),
                                SharedObject::kCreate | SharedObject::kExactSize, MakeMutex);
  return m_hMutex ? 0 : -1;
}

int CProcessMutex::Acquire() {
  Check(m_hMutex != nullptr, "m_hMutex != NULL");
  SharedMutex* shared = MutexOf(m_hMutex);
  if (Taken(shared, pthread_mutex_lock(&shared->mutex)) != 0) return -1;
  ++m_holds;
  return 0;
}

int CProcessMutex::TryAcquire() {
  SharedMutex* shared = MutexOf(m_hMutex);
  if (shared == nullptr) return -1;
  const int rc = Taken(shared, pthread_mutex_trylock(&shared->mutex));
  if (rc == EBUSY) return SYSPRIM_WAIT_TIMEOUT;
  if (rc != 0) return -1;
  ++m_holds;
  return 0;
}

int CProcessMutex::Release() {
  Check(m_hMutex != nullptr, "NULL != m_hMutex");
  SharedMutex* shared = MutexOf(m_hMutex);
  const pid_t self = gettid();
  if (OwnerOf(shared) != self) return 0;
  const bool last = --shared->depth == 0;
  if (last) SetOwner(shared, 0);
  if (pthread_mutex_unlock(&shared->mutex) != 0) {
    ++shared->depth;
    if (last) SetOwner(shared, self);
    return 0;
  }
  --m_holds;
  return 1;
}

void CProcessMutex::LetGo() {
  if (m_hMutex) m_hMutex->Detach(m_holds.load() <= 0);
  m_hMutex.reset();
  m_holds = 0;
}

}  // namespace ORVIK2
