// A file opened for reading, read in chunks; closed when the object goes.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace lxz {

class FileSource {
 public:
  FileSource() = default;
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // The path is the file system's bytes. False (and Error() set) when it cannot be opened.
  bool Open(const char* path);
  // Up to `size` bytes: the count read, 0 at the end of the file, -1 on an error.
  ssize_t Read(void* buffer, size_t size);
  // errno of the last failure, for messages.
  int Error() const { return error_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace lxz
