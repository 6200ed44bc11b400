// Test helpers: a scratch folder per test, file bytes, packs made by zlib itself.
#pragma once

#include <cstdint>
#include <string>

namespace gktest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder with a trailing '/'.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
void make_dirs(const std::string& path);

std::string random_bytes(std::size_t size, uint32_t seed);
// One gzip member, as the decompression helper reads it.
std::string gzip(const std::string& data);
uint32_t crc32_of(const std::string& data);

}  // namespace gktest
