#include "SharedObject.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "ObjectName.h"

// A lock can be granted on an object whose name was removed meanwhile (by the
// last holder of an earlier object of that name), so every lock taken on a newly
// opened descriptor is followed by a check that the object still has its name.

namespace ORVIK2 {

namespace {

// Between attaching and the last holder removing the object, a few rounds at most.
constexpr int kAttachAttempts = 100;

// Open-file-description locks on the whole object: they belong to the
// descriptor, not to the process (two objects of one process do not share one),
// and a lock that turns from exclusive to shared is never let go in between.
bool SetLock(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool StillNamed(int fd, struct stat* status) { return fstat(fd, status) == 0 && status->st_nlink > 0; }

bool OursAlone(const struct stat& status) { return status.st_uid == geteuid() && (status.st_mode & 077) == 0; }

// Lets go of a descriptor this process holds; the last holder removes the name.
void Release(int fd, const std::string& object) {
  struct stat status;
  if (SetLock(fd, F_WRLCK, false) && StillNamed(fd, &status)) shm_unlink(object.c_str());
  // Said outright: a child made by fork may still have this descriptor open.
  SetLock(fd, F_UNLCK, false);
  close(fd);
}

void Fail(int fd, int error) {
  close(fd);
  errno = error;
}

// Where a typed object of `size` bytes keeps the word that says it was made.
constexpr uint64_t kMadeMark = 0x7379737072696d31ull;
size_t MarkAt(size_t size) { return (size + alignof(uint64_t) - 1) / alignof(uint64_t) * alignof(uint64_t); }
uint64_t* MarkOf(void* view, size_t size) { return reinterpret_cast<uint64_t*>(static_cast<char*>(view) + MarkAt(size)); }

void* Map(int fd, size_t length) {
  void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return view == MAP_FAILED ? nullptr : view;
}

}  // namespace

std::unique_ptr<SharedObject> SharedObject::Make(const char* kind, const char* name, size_t size, unsigned flags,
                                                 const Init& init, Found* found) {
  std::unique_ptr<SharedObject> object(new (std::nothrow) SharedObject);
  Found how = kFailed;
  if (!object) {
    errno = ENOMEM;
  } else {
    how = name == nullptr ? object->AttachUnnamed(size, init) : object->Attach(kind, name, size, flags, init);
  }
  if (found != nullptr) *found = how;
  if (how == kFailed) object.reset();
  return object;
}

SharedObject::~SharedObject() { Detach(); }

SharedObject::Found SharedObject::Attach(const char* kind, const char* name, size_t size, unsigned flags,
                                         const Init& init) {
  Detach();
  const bool create = (flags & kCreate) != 0;
  // A typed object ends in a word that its maker writes last: whoever finds the
  // object made by another knows that the maker did not die half-way.
  const bool typed = (flags & kExactSize) != 0;
  const size_t total = typed ? MarkAt(size) + sizeof(uint64_t) : size;
  const std::string prefix = std::string("/sysprim") + kind + "." + std::to_string(geteuid()) + ".";
  // shm_open takes a leading '/' and at most NAME_MAX characters after it.
  const std::string object = MakeObjectName(prefix, name, NAME_MAX + 1);
  if (object.empty()) return kFailed;

  for (int attempt = 0; attempt < kAttachAttempts; ++attempt) {
    const int fd = shm_open(object.c_str(), O_RDWR | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return kFailed;
    // Whoever is alone with it makes it; the others wait for that to be done.
    const bool alone = SetLock(fd, F_WRLCK, false);
    if (!alone && ((errno != EAGAIN && errno != EACCES) || !SetLock(fd, F_RDLCK, true))) {
      Fail(fd, errno);
      return kFailed;
    }
    struct stat status;
    if (!StillNamed(fd, &status)) {
      close(fd);
      continue;
    }
    if (!OursAlone(status)) {
      Fail(fd, EACCES);
      return kFailed;
    }

    // Just made, or left behind by holders that died: gone for Open, made
    // afresh for Create.
    if (alone && !create) {
      shm_unlink(object.c_str());
      Fail(fd, ENOENT);
      return kFailed;
    }
    const size_t length = alone ? total : static_cast<size_t>(status.st_size);
    if (!alone && (length == 0 || (typed && length != total))) {
      // Empty: its maker died before it was made; it is made afresh once the
      // others who found it so let go. Another size: not an object of this kind.
      Release(fd, object);
      if (length == 0) {
        sched_yield();
        continue;
      }
      errno = EINVAL;
      return kFailed;
    }
    void* view = nullptr;
    bool usable;
    if (alone) {
      usable = ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(total)) == 0 &&
               (view = Map(fd, total)) != nullptr && (!init || init(view));
      if (usable && typed) __atomic_store_n(MarkOf(view, size), kMadeMark, __ATOMIC_RELEASE);
      usable = usable && SetLock(fd, F_RDLCK, false);
    } else {
      usable = (view = Map(fd, length)) != nullptr;
      if (usable && typed && __atomic_load_n(MarkOf(view, size), __ATOMIC_ACQUIRE) != kMadeMark) {
        munmap(view, length);
        Release(fd, object);
        sched_yield();
        continue;  // the maker died half-way; as above
      }
    }
    if (!usable) {
      const int error = errno;
      if (view != nullptr) munmap(view, length);
      Release(fd, object);
      errno = error;
      return kFailed;
    }
    m_view = view;
    m_length = length;
    m_fd = fd;
    m_holder = getpid();
    m_object = object;
    return alone ? kMade : kExisting;
  }
  errno = EAGAIN;
  return kFailed;
}

SharedObject::Found SharedObject::AttachUnnamed(size_t size, const Init& init) {
  Detach();
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) return kFailed;
  if (init && !init(view)) {
    const int error = errno;
    munmap(view, size);
    errno = error;
    return kFailed;
  }
  m_view = view;
  m_length = size;
  return kMade;
}

void SharedObject::Detach(bool unmap) {
  const int saved = errno;
  if (m_view != nullptr && unmap) munmap(m_view, m_length);
  if (m_fd >= 0) {
    if (getpid() == m_holder) {
      Release(m_fd, m_object);
    } else {
      close(m_fd);  // an inherited copy: the lock is the parent's
    }
  }
  m_view = nullptr;
  m_length = 0;
  m_fd = -1;
  m_holder = 0;
  m_object.clear();
  errno = saved;
}

}  // namespace ORVIK2
