// A shared mapping of the first `size` bytes of an open file; unmapped when the
// object goes. A mapping is only as safe as its file: reading past a file that
// shrank, or writing into blocks the file system cannot provide, raises SIGBUS,
// so writable mappings cover space reserved beforehand.
#pragma once

#include <cstddef>

namespace lxz {

class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // The whole range, faulted in at once (reading is cheaper so than page by page).
  bool MapForReading(int fd, size_t size);
  bool MapForWriting(int fd, size_t size);
  // False when the kernel refuses; the mapping is gone either way.
  bool Unmap();

  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  bool Map(int fd, size_t size, int protection, int flags);

  unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace lxz
