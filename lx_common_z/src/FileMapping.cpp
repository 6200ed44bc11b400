/*
 * Owns one mmap of an open file's leading bytes, either read-only or read-write and shared with
 * the file; Map and Unmap keep data_ and size_ both set or both empty.
 */
#include "FileMapping.h"

#include <sys/mman.h>

#include <utility>

namespace lxz {

FileMapping::~FileMapping() { Unmap(); }

bool FileMapping::MapForReading(int fd, size_t size) { return Map(fd, size, PROT_READ, MAP_SHARED | MAP_POPULATE); }

bool FileMapping::MapForWriting(int fd, size_t size) {
  if (!Map(fd, size, PROT_READ | PROT_WRITE, MAP_SHARED)) return false;
#ifdef MADV_POPULATE_WRITE
  // Writable pages up front instead of one fault per page; older kernels refuse, which is harmless.
  ::madvise(data_, size_, MADV_POPULATE_WRITE);
#endif
  return true;
}

bool FileMapping::Map(int fd, size_t size, int protection, int flags) {
  // Drops any earlier mapping first, so mapping twice does not leak it; after a failed mmap the
  // object stays empty.
  Unmap();
  void* data = ::mmap(nullptr, size, protection, flags, fd, 0);
  if (data == MAP_FAILED) return false;
  data_ = static_cast<unsigned char*>(data);
  size_ = size;
  return true;
}

bool FileMapping::Unmap() {
  if (data_ == nullptr) return true;
  const bool ok = ::munmap(std::exchange(data_, nullptr), std::exchange(size_, 0)) == 0;
  return ok;
}

}  // namespace lxz
