#include "WholeInflate.h"

#include "FileMapping.h"
#include "TempFileWriter.h"

#include <libdeflate.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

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

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

bool InflateWhole(const FileSource& source, const char* target) {
  struct stat st;
  if (::fstat(source.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t packed = static_cast<uint64_t>(st.st_size);
  if (packed < kSmallestMember) return false;

  FileMapping in;
  if (!in.MapForReading(source.fd(), static_cast<size_t>(packed))) return false;
  const unsigned char* pack = in.data();
  // libdeflate skips a header CRC without checking it; zlib checks it.
  if (pack[0] != 0x1f || pack[1] != 0x8b || (pack[3] & kHeaderCrcFlag) != 0) return false;
  // The trailer's size is only a claim: one that the pack cannot hold would reserve
  // space for nothing. An empty member has nothing to map.
  const uint32_t size = LittleEndian32(pack + packed - 4);
  if (size == 0 || size > (packed - kHeaderBytes - kTrailerBytes) * kLargestExpansion) return false;

  TempFileWriter out(target);
  // Reserved first: a write into a mapping over missing blocks is SIGBUS, not an error.
  if (!out.Open() || !out.Reserve(size)) return false;
  FileMapping unpacked;
  if (!unpacked.MapForWriting(out.fd(), size)) return false;
  // One per call: a decompressor is not safe on two threads at once.
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return false;
  size_t used = 0;
  // No actual size asked for: anything short of `size` bytes fails. libdeflate checks
  // the trailer's CRC-32 and size; one member must be the whole file.
  const libdeflate_result rc =
      libdeflate_gzip_decompress_ex(inflater.get(), pack, packed, unpacked.data(), size, &used, nullptr);
  if (rc != LIBDEFLATE_SUCCESS || used != packed) return false;
  return unpacked.Unmap() && out.Commit();
}

}  // namespace lxz
