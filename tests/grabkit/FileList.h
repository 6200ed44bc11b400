// The caller's side of a download: file_info records with their own strings, kept
// alive (and unchanged) for as long as the list lives.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "http_download_impl.h"

namespace gktest {

class FileList {
 public:
  file_info& add(const std::string& name, const std::string& local_path, const std::string& server_path,
                 const std::string& server_name, int size, uint32_t crc32);
  file_info** records() { return pointers_.data(); }
  int count() const { return static_cast<int>(pointers_.size()); }

 private:
  char* keep(const std::string& text);

  std::deque<std::string> strings_;
  std::vector<std::unique_ptr<file_info>> records_;
  std::vector<file_info*> pointers_;
};

}  // namespace gktest
