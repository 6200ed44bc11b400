/*
 * Makes a uniquely named folder under the system's temporary folder with mkdtemp and removes it
 * with all its content on destruction, ignoring errors. It also reads and writes whole files in
 * binary mode.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace n4sdk_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "n4sdk_test.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer in place, so pattern then holds the created folder's
  // real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty string rather than an error.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  // A failed write or flush throws, naming the path.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace n4sdk_test
