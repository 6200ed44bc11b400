// CAutoMutex: holds a CThreadMutex for its own lifetime, released on every way
// out of the scope (also when a cancelled thread unwinds).
#pragma once

#include "CThreadMutex.h"
#include "SysprimApi.h"

namespace ORVIK2 {

class SYSPRIM_API CAutoMutex {
 public:
  // `mutex` is not null and outlives this object.
  explicit CAutoMutex(CThreadMutex* mutex);
  ~CAutoMutex();
  CAutoMutex(const CAutoMutex&) = delete;
  CAutoMutex& operator=(const CAutoMutex&) = delete;

 private:
  CThreadMutex* m_mutex;
};

}  // namespace ORVIK2
