// Internal: one object of this user in POSIX shared memory, named or unnamed,
// that lives while a process holds it, as a Windows named object lives while a
// handle to it is open.
//
// A named object is "/sysprim<kind>.<uid>.<name>" (see MakeObjectName), mode
// 0600; one that another user owns or that others may open is refused, since
// another user could plant the name first. Every holder keeps a shared
// open-file-description lock on it. Whoever can make that lock exclusive is alone
// with the object: on attaching, the object is new or was left behind by holders
// that died, and it is made afresh; on detaching, it is the last holder and
// removes the name. Such a lock turns from exclusive to shared atomically, so
// exactly one of several processes that attach at once makes the object, and the
// others find it made. A typed object also ends in a word that its maker writes
// last, so that one whose maker died half-way is never taken for made.
//
// A process made by fork shares its parent's views, but its copies do not hold
// the objects: they neither keep a name alive nor remove it.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace ORVIK2 {

class SharedObject {
 public:
  // Sets up a new object on its zero-filled view before any other process can
  // see it; false fails the attach.
  using Init = std::function<bool(void* view)>;
  enum Found { kFailed, kMade, kExisting };
  enum Flags : unsigned {
    kCreate = 1,     // make the object when it is missing
    kExactSize = 2,  // a typed object: an existing one must be of the size asked for
  };

  // A new holder with Attach (AttachUnnamed when `name` is null) done; null
  // when that failed (errno set). `found`, when given, tells how it went.
  static std::unique_ptr<SharedObject> Make(const char* kind, const char* name, size_t size, unsigned flags,
                                            const Init& init, Found* found = nullptr);

  SharedObject() = default;
  ~SharedObject();
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  // The object `name` of the table `kind` ("" for shared memory, "-sem", ...).
  // With kCreate, a missing object is made with `size` bytes and `init` (which
  // may be empty); without, only an existing object is taken. An existing object
  // is mapped whole. kFailed sets errno.
  Found Attach(const char* kind, const char* name, size_t size, unsigned flags, const Init& init);
  // An object without a name, made with `size` bytes and `init`: a shared
  // anonymous mapping, which children made by fork inherit.
  Found AttachUnnamed(size_t size, const Init& init);
  // Lets go of the object; `unmap` false leaves the view in place for good (for
  // a lock that a thread of this process still owns). Keeps errno.
  void Detach(bool unmap = true);

  void* view() const { return m_view; }
  // The length of the view; a typed object's mark included.
  size_t length() const { return m_length; }

 private:
  void* m_view = nullptr;
  size_t m_length = 0;
  int m_fd = -1;        // a named object's descriptor, which carries the lock
  pid_t m_holder = 0;   // the process that attached it
  std::string m_object;
};

}  // namespace ORVIK2
