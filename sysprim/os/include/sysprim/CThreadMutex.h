// CThreadMutex: a recursive lock for the threads of one process. The holder may
// take it again and then releases it as many times.
#pragma once

#include <mutex>

#include "SysprimApi.h"

namespace ORVIK2 {

class SYSPRIM_API CThreadMutex {
 public:
  CThreadMutex();
  // The lock must not be held any more.
  ~CThreadMutex();
  CThreadMutex(const CThreadMutex&) = delete;
  CThreadMutex& operator=(const CThreadMutex&) = delete;

  // Blocks until the calling thread holds the lock.
  void Acquire();
  // Gives up one hold.
  void Release();

 private:
  std::recursive_mutex m_mutex;
};

}  // namespace ORVIK2
