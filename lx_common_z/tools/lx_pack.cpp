// lx_pack INPUT OUTPUT: packs INPUT as a gzip stream into OUTPUT (written whole or
// not at all) and prints "<packed size> <CRC-32 of INPUT, unsigned decimal>", the
// two figures the download servers' file lists carry.
#include "FileSource.h"
#include "TempFileWriter.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <zlib.h>

namespace {

constexpr size_t kChunk = 64 * 1024;

// What main prints: size counts the compressed bytes written, and crc is the CRC-32 of the
// uncompressed input.
struct Packed {
  uint64_t size = 0;
  uint32_t crc = 0;
};

// Reads the input in chunks, feeds each chunk to both crc32 and deflate, and writes every
// compressed byte to the temporary output.
class Packer {
 public:
  Packer(lxz::FileSource& in, lxz::TempFileWriter& out)
      : in_(in), out_(out), inBuf_(new unsigned char[kChunk]), outBuf_(new unsigned char[kChunk]) {}
  ~Packer() {
    if (initialised_) deflateEnd(&z_);
  }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  // Empty on success, else what went wrong.
  std::string Run(Packed& packed) {
    // 16 + window bits: a gzip wrapper with no name and no time, so packs are reproducible.
    if (deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return "cannot start the compressor";
    initialised_ = true;
    // crc32 with a null buffer gives the starting value, 0, so an empty input prints CRC 0.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
      const ssize_t n = in_.Read(inBuf_.get(), kChunk);
      if (n < 0) return std::string("cannot read input: ") + std::strerror(in_.Error());
      crc = crc32(crc, inBuf_.get(), static_cast<uInt>(n));
      z_.next_in = inBuf_.get();
      z_.avail_in = static_cast<uInt>(n);
      // A read of 0 bytes marks the end of the input and asks deflate to finish the stream with
      // its trailer.
      const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
      int rc;
      do {
        z_.next_out = outBuf_.get();
        z_.avail_out = kChunk;
        rc = deflate(&z_, flush);
        const size_t produced = kChunk - z_.avail_out;
        if (!out_.Write(outBuf_.get(), produced))
          return std::string("cannot write output: ") + std::strerror(out_.Error());
        packed.size += produced;
      } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
      // This is reached only in the pass with Z_FINISH, so the whole input has gone in.
      if (rc == Z_STREAM_END) break;
    }
    packed.crc = static_cast<uint32_t>(crc);
    return {};
  }

 private:
  lxz::FileSource& in_;
  lxz::TempFileWriter& out_;
  std::unique_ptr<unsigned char[]> inBuf_;
  std::unique_ptr<unsigned char[]> outBuf_;
  z_stream z_{};
  bool initialised_ = false;
};

// Prints one "lx_pack: PATH: WHAT" line to stderr and gives exit status 1.
int Fail(const char* path, const std::string& what) {
  std::fprintf(stderr, "lx_pack: %s: %s\n", path, what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: lx_pack INPUT OUTPUT\n"
                 "Packs INPUT as gzip into OUTPUT and prints \"<packed size> <CRC-32 of INPUT>\".\n");
    // Status 2 means wrong usage, 1 any failure below, and 0 success.
    return 2;
  }
  const char* input = argv[1];
  const char* output = argv[2];
  lxz::FileSource in;
  if (!in.Open(input)) return Fail(input, std::string("cannot open: ") + std::strerror(in.Error()));
  lxz::TempFileWriter out(output);
  if (!out.Open()) return Fail(output, std::string("cannot create: ") + std::strerror(out.Error()));
  Packed packed;
  const std::string error = Packer(in, out).Run(packed);
  if (!error.empty()) return Fail((std::string(input) + " -> " + output).c_str(), error);
  // On the earlier failure returns Commit is never reached, and the writer's destructor removes
  // the temporary file, so OUTPUT is left as it was.
  if (!out.Commit()) return Fail(output, std::string("cannot write: ") + std::strerror(out.Error()));
  std::printf("%" PRIu64 " %" PRIu32 "\n", packed.size, packed.crc);
  // A failed flush of the printed figures counts as failure.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
