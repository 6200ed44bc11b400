/*
 * Opens the target for appending, writes a whole buffer despite interrupted calls and short
 * writes, then closes it, keeping the failing call's errno.
 */
#include "AppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace grabkit {

AppendResult append_to_file(const std::string& path, const char* data, std::size_t length) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return AppendResult::kOpenFailed;
  bool written = true;
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that makes no progress counts as a full disk.
      if (n == 0) errno = ENOSPC;
      written = false;
      break;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  // close() may overwrite errno, so the write's errno is restored afterwards.
  const int error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written) errno = error;
  return written && closed ? AppendResult::kOk : AppendResult::kWriteFailed;
}

}  // namespace grabkit
