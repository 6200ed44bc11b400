#include "sysprim/CSharedMem.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Lifetime: every holder keeps a shared flock on the object. Whoever gets the
// exclusive lock is alone with it: on closing, it is the last holder and removes
// the name; on opening, the object is new or was left behind by holders that died.
// A lock can be granted on an object whose name was removed meanwhile, so every
// lock taken is followed by a check that the object still has its name.

namespace ORVIK2 {

namespace {

// Between attaching and the last holder removing the object, a few rounds at most.
constexpr int kAttachAttempts = 100;

// "/sysprim.<uid>.<name>" with '%' and '/' escaped; false when that is longer
// than the system allows a name to be.
using ObjectName = char[NAME_MAX + 2];
bool MakeObjectName(const char* name, ObjectName& object) {
  size_t at = static_cast<size_t>(snprintf(object, sizeof object, "/sysprim.%u.", static_cast<unsigned>(geteuid())));
  for (const char* from = name; *from != '\0'; ++from) {
    const char* escaped = *from == '%' ? "%25" : *from == '/' ? "%2F" : nullptr;
    const size_t length = escaped != nullptr ? 3 : 1;
    if (at + length >= sizeof object) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(object + at, escaped != nullptr ? escaped : from, length);
    at += length;
  }
  object[at] = '\0';
  return true;
}

bool Lock(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool StillNamed(int fd, struct stat* status) { return fstat(fd, status) == 0 && status->st_nlink > 0; }

bool OursAlone(const struct stat& status) {
  return status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

// Lets go of an object we hold; the last holder removes its name.
void Release(int fd, const char* object) {
  const int saved = errno;
  struct stat status;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, &status)) shm_unlink(object);
  close(fd);
  errno = saved;
}

void Fail(int fd, int error) {
  close(fd);
  errno = error;
}

}  // namespace

CSharedMem::CSharedMem() { m_name[0] = '\0'; }

CSharedMem::CSharedMem(const char* name, unsigned size) : CSharedMem() {
  if (Create(name, size) == nullptr) Open(name);
}

CSharedMem::~CSharedMem() { Close(); }

void* CSharedMem::Create(const char* name, unsigned size) {
  if (m_view != nullptr) Close();
  if (size == 0) {
    fprintf(stderr, "memshared: Assertion `size' failed.\n");
    abort();
  }
  if (!StoreName(name)) return nullptr;
  void* view = Attach(size, true);
  if (view != nullptr) m_size = m_mapped < size ? static_cast<unsigned>(m_mapped) : size;
  return view;
}

void* CSharedMem::Open(const char* name) {
  if (m_view != nullptr) Close();
  if (!StoreName(name)) return nullptr;
  return Attach(0, false);
}

int CSharedMem::Close() {
  if (m_view != nullptr) munmap(m_view, m_mapped);
  ObjectName object;
  if (m_handle >= 0 && MakeObjectName(m_name, object)) {
    Release(m_handle, object);
  } else if (m_handle >= 0) {
    close(m_handle);
  }
  m_view = nullptr;
  m_mapped = 0;
  m_handle = -1;
  return 0;
}

int CSharedMem::UnLink() { return 0; }

void* CSharedMem::Resize(unsigned) { return nullptr; }

unsigned CSharedMem::Size() const { return m_size; }

bool CSharedMem::operator!() const { return m_view == nullptr; }

void* CSharedMem::operator*() const { return m_view; }

bool CSharedMem::StoreName(const char* name) {
  if (name == nullptr) {
    errno = EINVAL;
    return false;
  }
  const size_t length = strlen(name);
  if (length >= sizeof m_name) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(m_name, name, length + 1);
  return true;
}

void* CSharedMem::Attach(unsigned size, bool create) {
  ObjectName object;
  if (!MakeObjectName(m_name, object)) return nullptr;
  for (int attempt = 0; attempt < kAttachAttempts; ++attempt) {
    const int fd = shm_open(object, O_RDWR | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return nullptr;
    // Alone with it: just made, or left behind by holders that died.
    const bool alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!alone && (errno != EWOULDBLOCK || !Lock(fd, LOCK_SH))) {
      Fail(fd, errno);
      return nullptr;
    }
    struct stat status;
    if (!StillNamed(fd, &status)) {
      close(fd);
      continue;
    }
    if (!OursAlone(status)) {
      Fail(fd, EACCES);
      return nullptr;
    }
    if (alone) {
      if (!create) {
        shm_unlink(object);
        Fail(fd, ENOENT);
        return nullptr;
      }
      if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0 || !Lock(fd, LOCK_SH)) {
        Release(fd, object);
        return nullptr;
      }
      // Turning the lock into a shared one lets others in for a moment.
      if (!StillNamed(fd, &status)) {
        close(fd);
        continue;
      }
    }
    const size_t length = static_cast<size_t>(status.st_size);
    void* view = length == 0 ? MAP_FAILED : mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
      if (length == 0) errno = EINVAL;
      Release(fd, object);
      return nullptr;
    }
    m_view = view;
    m_mapped = length;
    m_handle = fd;
    return view;
  }
  errno = EAGAIN;
  return nullptr;
}

}  // namespace ORVIK2
