/*
 * Reads and writes whole files in binary mode, so the bytes pass through without any line-ending
 * translation.
 */
#include "FileText.h"

#include <fstream>
#include <sstream>

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_all(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}
