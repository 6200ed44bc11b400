// The library's two exported entries. Nothing here is shared between calls, so
// any number of threads may call them at once.
#include "lx_common_z.h"

#include "FileSource.h"
#include "Gunzip.h"

#include <libdeflate.h>

#include <memory>
#include <type_traits>

#define LXZ_EXPORT extern "C" __attribute__((visibility("default")))

LXZ_EXPORT int DecompressFile(const char* source, const char* target, int /*reserved1*/, int /*reserved2*/) {
  if (source == nullptr || target == nullptr || *source == '\0' || *target == '\0') return LXZ_BAD_ARGUMENT;
  try {
    return lxz::GunzipFile(source, target);
  } catch (...) {  // only allocation throws here; nothing may cross the C boundary
    return LXZ_NO_MEMORY;
  }
}

LXZ_EXPORT int CRC32_From_File(const char* path, uint32_t* crc) {
  if (path == nullptr || crc == nullptr || *path == '\0') return LXZ_BAD_ARGUMENT;
  constexpr size_t kChunk = 64 * 1024;
  try {
    lxz::FileSource file;
    if (!file.Open(path)) return LXZ_CANNOT_READ;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    uint32_t value = 0;  // libdeflate's CRC-32 is zlib's, folded with carry-less multiplies
    for (;;) {
      const ssize_t n = file.Read(buffer.get(), kChunk);
      if (n < 0) return LXZ_CANNOT_READ;
      if (n == 0) break;
      value = libdeflate_crc32(value, buffer.get(), static_cast<size_t>(n));
    }
    *crc = value;
    return LXZ_OK;
  } catch (...) {
    return LXZ_NO_MEMORY;
  }
}

static_assert(std::is_same_v<decltype(&DecompressFile), LxDecompressFileFn>);
static_assert(std::is_same_v<decltype(&CRC32_From_File), LxCrc32FromFileFn>);
