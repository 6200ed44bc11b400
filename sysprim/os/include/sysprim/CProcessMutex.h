// CProcessMutex: a mutex shared by name between this user's processes, recursive
// for the thread that owns it.
//
// Names follow CSharedMem's scheme in a table of their own ("/sysprim-mutex.
// <uid>.<name>"); an unnamed mutex is shared with the children this process makes
// by fork. A thread that ends while it owns the mutex (its process killed, say)
// leaves it abandoned: the next Acquire or TryAcquire takes it over and answers 0,
// as for a mutex that was free. What the dead owner guarded may be half done.
#pragma once

#include <atomic>
#include <memory>

#include "SysCodes.h"
#include "SysprimApi.h"

namespace ORVIK2 {

class SharedObject;

class SYSPRIM_API CProcessMutex {
 public:
  CProcessMutex();
  // Init(name), its result dropped.
  explicit CProcessMutex(const char* name);
  // Lets go of the mutex but not of the ownership: a thread that owns it keeps
  // it until it ends.
  ~CProcessMutex();
  CProcessMutex(const CProcessMutex&) = delete;
  CProcessMutex& operator=(const CProcessMutex&) = delete;

  // Lets go of a held mutex (as the destructor); makes the mutex `name` (null or
  // empty: unnamed) or takes the existing one. 0 when one is held afterwards,
  // -1 when not.
  int Init(const char* name);
  // Waits without limit until the calling thread owns the mutex: 0, or -1 when
  // the wait failed. Without a mutex (Init did not answer 0) the process stops.
  int Acquire();
  // Takes the mutex when it is free: 0 when the calling thread owns it now,
  // SYSPRIM_WAIT_TIMEOUT when another owns it, -1 without a mutex or on failure.
  int TryAcquire();
  // Gives up one hold: 1 when released, 0 when refused (the calling thread did
  // not own it). Without a mutex the process stops.
  int Release();

 private:
  SYSPRIM_LOCAL void LetGo();

  std::unique_ptr<SharedObject> m_hMutex;  // null while none is held
  // Holds taken through this object and not given back: while there are any,
  // the mapping stays when the object lets go, since the owning thread's list of
  // robust mutexes points into it.
  std::atomic<int> m_holds{0};
};

}  // namespace ORVIK2
