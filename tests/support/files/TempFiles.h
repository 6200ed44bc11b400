// File helpers for tests that need no Qt: a scratch folder removed with its
// content, file bytes, and packs made by zlib itself (the reference packer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace testfiles {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing '/'.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Both throw std::runtime_error when the file cannot be read or written.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Makes `path` and every missing folder above it.
void make_dirs(const std::string& path);
// The names in a folder, without "." and "..".
std::set<std::string> files_in(const std::string& folder);

std::string random_bytes(std::size_t size, uint32_t seed);
// One gzip member (RFC 1952) of `data`.
std::string gzip_member(const std::string& data);
// The standard CRC-32 (as zlib's crc32) of `data`.
uint32_t crc32_of(const std::string& data);

}  // namespace testfiles
