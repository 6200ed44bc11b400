/*
 * Streams a gzip file through zlib into a temporary target. StreamGunzip opens the writer,
 * GzipUnpacker::Run inflates member after member into it, and the writer is committed only when
 * every member ended cleanly and nothing but whole members followed. On any failure the function
 * returns before Commit, so the writer's destructor removes the temporary file. Input goes through
 * one 64 KiB buffer that Refill compacts, and output goes through another that is written out
 * after every inflate call.
 */
#include "GzipUnpacker.h"

#include "FileSource.h"
#include "TempFileWriter.h"

#include <cstring>
#include <memory>
#include <zlib.h>

namespace lxz {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr unsigned char kMagic[2] = {0x1f, 0x8b};

class GzipUnpacker {
 public:
  GzipUnpacker(FileSource& source, TempFileWriter& target)
      : source_(source), target_(target), in_(new unsigned char[kChunk]), out_(new unsigned char[kChunk]) {}
  ~GzipUnpacker() {
    if (initialised_) inflateEnd(&z_);
  }
  GzipUnpacker(const GzipUnpacker&) = delete;
  GzipUnpacker& operator=(const GzipUnpacker&) = delete;

  LxZResult Run() {
    // zlib reads next_in and avail_in during init, so both must be set; avail_in is already 0 from
    // the zeroed stream.
    z_.next_in = in_.get();
    // 16 + window bits: gzip wrapper only; zlib checks the header, the CRC-32 and the length.
    const int rc = inflateInit2(&z_, 16 + MAX_WBITS);
    if (rc != Z_OK) return rc == Z_MEM_ERROR ? LXZ_NO_MEMORY : LXZ_CORRUPT;
    initialised_ = true;
    for (bool first = true;; first = false) {
      // Two bytes are enough to tell a new member, a clean end or trailing bytes apart; a one-byte
      // tail fails as trailing data.
      if (!Refill(sizeof kMagic)) return LXZ_CANNOT_READ;
      if (!first && z_.avail_in == 0) return LXZ_OK;
      if (z_.avail_in < sizeof kMagic || std::memcmp(z_.next_in, kMagic, sizeof kMagic) != 0)
        return first ? LXZ_NOT_GZIP : LXZ_TRAILING_DATA;
      // Reset keeps the gzip mode for the next member; bytes past a member's end stay unread in
      // the buffer.
      inflateReset(&z_);
      const LxZResult member = InflateMember();
      if (member != LXZ_OK) return member;
    }
  }

 private:
  // Moves the unread bytes to the front and reads until at least `want` are there
  // or the file ends. False on a read error.
  bool Refill(size_t want) {
    std::memmove(in_.get(), z_.next_in, z_.avail_in);
    z_.next_in = in_.get();
    while (z_.avail_in < want && !at_end_) {
      const ssize_t n = source_.Read(in_.get() + z_.avail_in, kChunk - z_.avail_in);
      if (n < 0) return false;
      if (n == 0) at_end_ = true;
      z_.avail_in += static_cast<uInt>(n);
    }
    return true;
  }

  LxZResult InflateMember() {
    for (;;) {
      if (z_.avail_in == 0) {
        if (!Refill(1)) return LXZ_CANNOT_READ;
        if (z_.avail_in == 0) return LXZ_TRUNCATED;
      }
      z_.next_out = out_.get();
      z_.avail_out = kChunk;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const size_t produced = kChunk - z_.avail_out;
      if (produced > 0 && !target_.Write(out_.get(), produced)) return LXZ_CANNOT_WRITE;
      switch (rc) {
        case Z_STREAM_END:
          return LXZ_OK;
        case Z_OK:
          break;
        case Z_BUF_ERROR:  // no progress possible: only right when all input is used up
          // If input is left, zlib is stuck on it; if none is left, the loop refills, and reaching
          // the end of the file there means truncation.
          if (z_.avail_in > 0) return LXZ_CORRUPT;
          break;
        case Z_MEM_ERROR:
          return LXZ_NO_MEMORY;
        default:  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
          return LXZ_CORRUPT;
      }
    }
  }

  FileSource& source_;
  TempFileWriter& target_;
  std::unique_ptr<unsigned char[]> in_;
  std::unique_ptr<unsigned char[]> out_;
  z_stream z_{};
  bool initialised_ = false;
  bool at_end_ = false;
};

}  // namespace

LxZResult StreamGunzip(FileSource& source, const char* target) {
  TempFileWriter out(target);
  if (!out.Open()) return LXZ_CANNOT_WRITE;
  const LxZResult result = GzipUnpacker(source, out).Run();
  if (result != LXZ_OK) return result;
  return out.Commit() ? LXZ_OK : LXZ_CANNOT_WRITE;
}

}  // namespace lxz
