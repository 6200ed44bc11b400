/*
 * Reads and writes whole files with POSIX calls and retries reads and writes interrupted by a
 * signal; replaceFile writes a uniquely named temporary, copies the old file's permission bits to
 * it, flushes it and renames it over the target.
 */
#include "FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace n4sdk {
namespace {

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A new file beside `path` with a name no one else uses; mode 0666 less the umask,
// as any new file gets. -1 when none can be made.
int createTemporary(const std::string& path, std::string* name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool readWholeFile(const char* path, std::string* out) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (ok) out->swap(data);
  return ok;
}

bool replaceFile(const char* path, std::string_view data) {
  std::string temp;
  int fd = createTemporary(path, &temp);
  if (fd < 0) return false;
  struct stat old;
  // A target that does not exist has no permissions to copy; the close result counts even after an
  // earlier failure, because a failed close can lose written data.
  bool ok = ::stat(path, &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && writeAll(fd, data) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace n4sdk
