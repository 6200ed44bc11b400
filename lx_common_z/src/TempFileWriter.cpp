#include "TempFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lxz {
namespace {

// umask() can only be read by changing it, which races with other threads;
// the kernel reports it here instead. Read once: it costs a file read per call.
mode_t ReadUmask() {
  mode_t mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned value;
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  return mask;
}

mode_t CurrentUmask() {
  static const mode_t mask = ReadUmask();
  return mask;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

TempFileWriter::TempFileWriter(std::string target) : target_(std::move(target)) {}

TempFileWriter::~TempFileWriter() { Discard(); }

bool TempFileWriter::Open() {
  // A short fixed name, so that a long target name cannot make it too long.
  temp_ = FolderOf(target_) + "/.lxz-XXXXXX";
  fd_ = ::mkostemp(&temp_[0], O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    return Fail();
  }
  if (::fchmod(fd_, 0666 & ~CurrentUmask()) != 0) return Fail();
  return true;
}

bool TempFileWriter::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// No fsync: the rename already replaces the target whole for every reader, and a
// file torn by a power loss fails its CRC check and is fetched again by its users.
// Syncing each file cost more than the download itself for many small packs.
bool TempFileWriter::Commit() {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return Fail();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail();
  temp_.clear();
  return true;
}

bool TempFileWriter::Fail() {
  if (error_ == 0) error_ = errno;
  Discard();
  return false;
}

void TempFileWriter::Discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace lxz
