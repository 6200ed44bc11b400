// CSemaphore: a counting semaphore of at most 2147483647 units, unnamed or shared
// by name between this user's processes.
//
// Names follow CSharedMem's scheme in a table of their own ("/sysprim-sem.<uid>.
// <name>"): the semaphore lives as long as a process holds it, and one left
// behind by holders that died is gone. An unnamed semaphore is shared with the
// children this process makes by fork. Any thread may Wait, TryWait or Post.
#pragma once

#include <memory>

#include "SysCodes.h"
#include "SysprimApi.h"

namespace ORVIK2 {

class SharedObject;

// Accepted by the constructors; it has no effect.
enum SemStyle { SEM_STYLE_DEFAULT = 0 };

class SYSPRIM_API CSemaphore {
 public:
  // Create(initialCount, name), its result dropped.
  CSemaphore(int initialCount, const char* name, SemStyle style = SEM_STYLE_DEFAULT);
  explicit CSemaphore(SemStyle style = SEM_STYLE_DEFAULT);
  ~CSemaphore();
  CSemaphore(const CSemaphore&) = delete;
  CSemaphore& operator=(const CSemaphore&) = delete;

  // Lets go of a held semaphore; makes the semaphore `name` (null or empty:
  // unnamed) with `initialCount` units, or takes the existing one, whose count
  // stays. 0 when made, SYSPRIM_ALREADY_EXISTS when taken, else an error number
  // (EINVAL for a negative count, ENAMETOOLONG beyond 254 characters, EACCES for
  // a semaphore that is not this user's alone) and none is held.
  int Create(int initialCount, const char* name);
  // Lets go of a held semaphore; takes the existing semaphore `name`. 0 when
  // taken, else the error number (ENOENT when there is none).
  int Open(const char* name);

  // Takes one unit, waiting at most `milliseconds` (negative: without limit).
  // 0 when taken, SYSPRIM_WAIT_TIMEOUT when none came, -1 without a semaphore or
  // when the wait failed.
  int Wait(int milliseconds) const;
  // 0 when a unit was taken, SYSPRIM_NOT_TAKEN (11) when there was none or no
  // semaphore.
  int TryWait() const;
  // 0 when a unit was added, SYSPRIM_NOT_ADDED (34) at the maximum count or
  // without a semaphore.
  int Post() const;
  // Lets go of the semaphore and makes the one of the stored name anew with
  // `count`; one that other holders keep alive is taken as it is.
  void Reset(int count);

  bool IsValid() const;
  bool operator!() const;
  // The name last given to Create or Open; empty for an unnamed semaphore.
  const char* Name() const;

 protected:
  // The count of units, -1 without a semaphore. Several threads waiting on the
  // semaphore make it a snapshot.
  int Value() const;

 private:
  char m_name[256];
  std::unique_ptr<SharedObject> m_semaphore;  // null while none is held
};

}  // namespace ORVIK2
