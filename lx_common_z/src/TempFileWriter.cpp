#include "TempFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

namespace lxz {
namespace {

// A name that no other writer of this process picks: a counter mixed with a
// random value read once. Another process may still pick it, hence O_EXCL.
std::string UniqueName() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t salt = (uint64_t{std::random_device()()} << 32) ^ std::random_device()();
  uint64_t value = salt ^ (counter.fetch_add(1, std::memory_order_relaxed) * 0x9e3779b97f4a7c15u);
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  std::string name = ".lxz-";
  for (int i = 0; i < 12; ++i, value >>= 5) name += kDigits[value & 31];
  return name;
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
  // A short name of our own, so that a long target name cannot make it too long;
  // made with the mode of a plain new file (0666 less the umask), as the target
  // would have been.
  const std::string folder = FolderOf(target_) + "/";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = folder + UniqueName();
    do {
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  temp_.clear();
  return Fail();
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
