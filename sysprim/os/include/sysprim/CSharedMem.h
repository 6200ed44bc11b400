// CSharedMem: named shared memory, read-write, without a file on disk.
//
// A name stands for one object per user: POSIX shared memory
// "/sysprim.<uid>.<name>" ('%' and '/' written as %25 and %2F; a name too long
// for the system is hashed), mode 0600; an object of that name that another user
// owns or that others may open is refused. The object lives as long as a process
// holds it, as on Windows: whoever closes it last removes it. An object left
// behind by holders that died is treated as gone: Open fails on it and Create
// starts it afresh, zero-filled. A child made by fork shares the parent's view
// but does not hold the object.
// Not for use by several threads at once without the caller's own lock.
#pragma once

#include <memory>

#include "SysprimApi.h"

namespace ORVIK2 {

class SharedObject;

class SYSPRIM_API CSharedMem {
 public:
  CSharedMem();
  // Create; when that fails, Open with the same name.
  CSharedMem(const char* name, unsigned size);
  ~CSharedMem();
  CSharedMem(const CSharedMem&) = delete;
  CSharedMem& operator=(const CSharedMem&) = delete;

  // Closes a view first. Creates the object of `size` bytes, or takes the existing
  // one of that name, and maps all of it; the view, or null. `size` 0 stops the
  // process. Size() then tells how much may be used: `size`, or less when an
  // existing object is smaller. Names are at most 255 characters.
  void* Create(const char* name, unsigned size);
  // Closes a view first; maps all of the existing object; the view, or null.
  // Leaves Size() as it was.
  void* Open(const char* name);
  // Unmaps and lets go of the object; always 0. Size() stays.
  int Close();
  // Always 0: the object goes away with its last holder.
  int UnLink();
  unsigned Size() const;
  bool operator!() const;
  void* operator*() const;

 private:
  void* Resize(unsigned size);
  SYSPRIM_LOCAL bool StoreName(const char* name);
  SYSPRIM_LOCAL void* Attach(unsigned size, bool create);

  char m_name[256];
  unsigned m_size = 0;
  std::unique_ptr<SharedObject> m_object;  // null while nothing is held
};

}  // namespace ORVIK2
