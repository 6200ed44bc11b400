/*
 * Wraps a read-only descriptor, retrying open and read when a signal interrupts them, and keeps
 * the errno of the latest failure in error_.
 */
#include "FileSource.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lxz {

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileSource::Open(const char* path) {
  do {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) error_ = errno;
  return fd_ >= 0;
}

ssize_t FileSource::Read(void* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd_, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) error_ = errno;
  return n;
}

}  // namespace lxz
