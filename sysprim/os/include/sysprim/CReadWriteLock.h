// CReadWriteLock: many readers or one writer, among the threads of one process.
//
// The first reader to arrive takes the writer lock for all readers and the last
// to leave gives it back, whichever thread that is. Writers get in only while no
// reader holds the lock, so readers that keep overlapping keep writers out. A
// thread that holds read access does not ask for write access (it would wait for
// itself). Every operation answers 0.
#pragma once

#include <semaphore.h>

#include <atomic>

#include "CThreadMutex.h"
#include "SysprimApi.h"

namespace ORVIK2 {

class SYSPRIM_API CReadWriteLock {
 public:
  CReadWriteLock();
  // No thread may hold or wait for the lock any more.
  ~CReadWriteLock();
  CReadWriteLock(const CReadWriteLock&) = delete;
  CReadWriteLock& operator=(const CReadWriteLock&) = delete;

  int ReadAcquire();
  int ReadRelease();
  int WriteAcquire();
  int WriteRelease();

 private:
  std::atomic<int> m_readers{0};
  // Makes a change of the reader count and the writer lock's take or give-back
  // one step, so arrivals and departures cannot pass between the two.
  CThreadMutex m_countLock;
  // A semaphore of one unit: the readers' last one may give it back on another
  // thread than their first one took it on.
  sem_t m_writer;
};

}  // namespace ORVIK2
