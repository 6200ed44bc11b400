/*
 * Helpers shared by the decompression tests. They make deterministic text, build gzip members with
 * zlib including every optional header field, and damage chosen bytes or the trailer size.
 * LoadedLibrary binds the two library entries through dlopen and dlsym and throws if either is
 * missing. RoutedTest sends each unpack either to that library entry or straight to the
 * streaming-only GunzipFile, so one parameterized test checks both ways.
 */
#include "TestFiles.h"

#include "TempFiles.h"

#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace lxztest {






// Repeats numbered INI-style lines with varied values and some UTF-8 text until at least `size`
// bytes are written, then cuts to exactly `size`. The same size always gives the same bytes.
std::string TextBytes(size_t size) {
  std::ostringstream text;
  for (int line = 0; text.tellp() < static_cast<std::streamoff>(size); ++line)
    text << "[section" << line % 97 << "]\nkey" << line << "=value " << line * 7919 % 10007 << " 配置\n";
  return text.str().substr(0, size);
}



std::string GzipWithFullHeader(const std::string& data) {
  z_stream z{};
  // A windowBits of 16 + MAX_WBITS asks zlib for a gzip wrapper instead of a zlib one.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  char name[] = "versioninfo.ini", comment[] = "made by a test";
  unsigned char extra[] = {'Q', 'x', 3, 0, 1, 2, 3};
  gz_header header{};
  header.text = 1;
  header.time = 1700000000;
  header.os = 3;
  header.extra = extra;
  header.extra_len = sizeof extra;
  header.name = reinterpret_cast<Bytef*>(name);
  header.comment = reinterpret_cast<Bytef*>(comment);
  // Setting hcrc adds the two-byte header CRC after the name and comment.
  header.hcrc = 1;
  deflateSetHeader(&z, &header);
  // The buffer gets deflateBound plus room for the header's name, comment and extra field, so that
  // a single Z_FINISH call can finish the stream.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // total_out is the member's true length, so the unused room is cut off.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Flipped(std::string bytes, size_t at, unsigned char mask) {
  bytes[at] = static_cast<char>(bytes[at] ^ mask);
  return bytes;
}

std::string WithTrailerSize(std::string gzip, uint32_t size) {
  // Writes the last four bytes little-endian. For example, 19999 = 0x4E1F becomes 1F 4E 00 00.
  for (size_t i = 0; i < 4; ++i) gzip[gzip.size() - 4 + i] = static_cast<char>(size >> (8 * i));
  return gzip;
}

LoadedLibrary::LoadedLibrary() {
  // The library is loaded by full path from the build folder, so no system search path decides
  // which copy loads.
  handle_ = ::dlopen(LXZ_BIN_DIR "/" LX_COMMON_Z_FILE_NAME, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(::dlerror());
  decompress = reinterpret_cast<LxDecompressFileFn>(::dlsym(handle_, LX_DECOMPRESS_FILE_ENTRY));
  crc32 = reinterpret_cast<LxCrc32FromFileFn>(::dlsym(handle_, LX_CRC32_FROM_FILE_ENTRY));
  if (decompress == nullptr || crc32 == nullptr) throw std::runtime_error("entry missing");
}

LoadedLibrary::~LoadedLibrary() { ::dlclose(handle_); }

// kLibrary goes through the dlopen'ed entry. kStreaming calls GunzipFile directly, restricted to
// streaming.
int RoutedTest::Decompress(const std::string& source, const std::string& target) const {
  if (GetParam() == Route::kLibrary) return LxzTest::Decompress(source, target);
  return lxz::GunzipFile(source.c_str(), target.c_str(), lxz::UnpackRoute::kStreamingOnly);
}

// These names become the suffixes of the parameterized test names.
std::string RouteName(const ::testing::TestParamInfo<Route>& info) {
  return info.param == Route::kLibrary ? "Library" : "Streaming";
}

void PrintTo(Route route, std::ostream* out) { *out << (route == Route::kLibrary ? "library" : "streaming"); }

}  // namespace lxztest
