#include "sysprim/CReadWriteLock.h"

#include <errno.h>

#include "sysprim/CAutoMutex.h"

namespace ORVIK2 {

namespace {

// sem_wait is a cancellation point: a thread cancelled in it unwinds from here.
void TakeWriterLock(sem_t* writer) {
  while (sem_wait(writer) != 0 && errno == EINTR) {
  }
}

// Takes back a reader's arrival when its thread unwinds (cancelled) while it
// waits for a writer.
class Arrival {
 public:
  explicit Arrival(std::atomic<int>& readers) : m_readers(readers) {}
  ~Arrival() {
    if (!m_done) --m_readers;
  }
  Arrival(const Arrival&) = delete;
  Arrival& operator=(const Arrival&) = delete;
  void Done() { m_done = true; }

 private:
  std::atomic<int>& m_readers;
  bool m_done = false;
};

}  // namespace

CReadWriteLock::CReadWriteLock() { sem_init(&m_writer, 0, 1); }

CReadWriteLock::~CReadWriteLock() { sem_destroy(&m_writer); }

int CReadWriteLock::ReadAcquire() {
  CAutoMutex hold(&m_countLock);
  Arrival arrival(m_readers);
  if (++m_readers == 1) TakeWriterLock(&m_writer);
  arrival.Done();
  return 0;
}

int CReadWriteLock::ReadRelease() {
  CAutoMutex hold(&m_countLock);
  if (--m_readers == 0) sem_post(&m_writer);
  return 0;
}

int CReadWriteLock::WriteAcquire() {
  TakeWriterLock(&m_writer);
  return 0;
}

int CReadWriteLock::WriteRelease() {
  sem_post(&m_writer);
  return 0;
}

}  // namespace ORVIK2
