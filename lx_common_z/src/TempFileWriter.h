// Writes a file so that it appears whole or not at all: the bytes go to a temporary
// file in the target's folder, which Commit renames onto the target. Until then an
// existing target stays untouched; an uncommitted temporary file is removed when
// the object goes.
#pragma once

#include <cstddef>
#include <string>

namespace lxz {

class TempFileWriter {
 public:
  explicit TempFileWriter(std::string target);
  ~TempFileWriter();
  TempFileWriter(const TempFileWriter&) = delete;
  TempFileWriter& operator=(const TempFileWriter&) = delete;

  // Creates the temporary file (mode 0666 less the umask, as a plain new file gets).
  bool Open();
  bool Write(const void* data, size_t size);
  // Flushes, closes and renames the temporary file onto the target.
  bool Commit();
  // errno of the first failure, for messages.
  int Error() const { return error_; }

 private:
  bool Fail();
  void Discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace lxz
