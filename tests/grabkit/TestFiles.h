// The shared file helpers, as the grabkit tests use them.
#pragma once

#include <filesystem>
#include <string>

#include "TempFiles.h"

namespace gktest {

using testfiles::crc32_of;
using testfiles::exists;
using testfiles::gzip_member;
using testfiles::random_bytes;
using testfiles::read_file;
using testfiles::TempDir;
using testfiles::write_file;

inline void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

}  // namespace gktest
