#include "WholeInflate.h"

#include "TempFileWriter.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

namespace lxz {
namespace {

constexpr size_t kHeaderBytes = 10;
constexpr size_t kTrailerBytes = 8;
// Header, the shortest deflate stream (one empty fixed block: 2 bytes), trailer.
constexpr size_t kSmallestMember = kHeaderBytes + 2 + kTrailerBytes;
constexpr unsigned char kHeaderCrcFlag = 0x02;
// Deflate's largest expansion: a 258-byte match in two bits (one-bit length and
// distance codes), 1032 bytes out per byte in.
constexpr uint64_t kLargestExpansion = 1032;

uint32_t LittleEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Whether the fast way can take a member whose trailer claims `size`: not empty
// (nothing to inflate), a size that the pack can hold (a claim beyond that would
// take memory for nothing), and room for both in the buffer.
bool FitsTheBuffer(uint64_t packed, uint32_t size) {
  return size > 0 && size <= (packed - kHeaderBytes - kTrailerBytes) * kLargestExpansion &&
         packed + size <= kWholeBytes;
}

// libdeflate skips a header CRC unchecked; zlib checks it.
bool HasPlainHeader(const unsigned char* pack) {
  return pack[0] == 0x1f && pack[1] == 0x8b && (pack[3] & kHeaderCrcFlag) == 0;
}

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One member that is the whole pack, inflated to exactly `size` bytes; libdeflate
// checks the trailer's CRC-32 and size.
bool InflateMember(const unsigned char* pack, size_t packed, unsigned char* into, size_t size) {
  // One per call: a decompressor is not safe on two threads at once.
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return false;
  size_t used = 0;
  // No actual size asked for: anything short of `size` bytes fails.
  const libdeflate_result rc = libdeflate_gzip_decompress_ex(inflater.get(), pack, packed, into, size, &used, nullptr);
  return rc == LIBDEFLATE_SUCCESS && used == packed;
}

// Memory for one call. Not kept between calls: a tray program's download thread
// should not hold tens of MiB after one large pack, malloc already reuses small
// blocks, and GCC 12's leak checker misreads thread-local blocks of a loaded
// library (this one is loaded by name) and dies at exit.
std::unique_ptr<unsigned char[]> Allocate(size_t size) {
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size]);
}

// `size` bytes from `offset`, leaving the read offset alone.
bool ReadAt(int fd, unsigned char* into, size_t size, uint64_t offset) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a file that shrank meanwhile is left to streaming
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool InflateWhole(const FileSource& source, const char* target) {
  struct stat st;
  if (::fstat(source.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t packed = static_cast<uint64_t>(st.st_size);
  // A pack over half the buffer would rarely leave room for its target (which is
  // hardly ever smaller), and reading it to find out would be wasted.
  if (packed < kSmallestMember || packed > kWholeBytes / 2) return false;
  // The pack and its target together stay within kWholeBytes.
  const size_t pack_bytes = static_cast<size_t>(packed);
  const std::unique_ptr<unsigned char[]> pack = Allocate(pack_bytes);
  if (!pack || !ReadAt(source.fd(), pack.get(), pack_bytes, 0)) return false;
  const uint32_t size = LittleEndian32(pack.get() + pack_bytes - 4);
  if (!HasPlainHeader(pack.get()) || !FitsTheBuffer(packed, size)) return false;
  const std::unique_ptr<unsigned char[]> unpacked = Allocate(size);
  if (!unpacked || !InflateMember(pack.get(), pack_bytes, unpacked.get(), size)) return false;
  TempFileWriter out(target);
  return out.Open() && out.Write(unpacked.get(), size) && out.Commit();
}

}  // namespace lxz
