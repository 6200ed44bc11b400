/*
 * Owns the text and records behind file_info pointers and keeps a pointer array for the library.
 */
#include "FileList.h"

namespace gktest {

char* FileList::keep(const std::string& text) {
  strings_.push_back(text);
  return strings_.back().data();
}

file_info& FileList::add(const std::string& name, const std::string& local_path, const std::string& server_path,
                         const std::string& server_name, int size, uint32_t crc32) {
  records_.push_back(std::make_unique<file_info>(
      file_info{keep(name), keep(local_path), keep(server_path), keep(server_name), size, crc32}));
  // pointers_ is the array handed out as records(), in the order files were added.
  pointers_.push_back(records_.back().get());
  return *records_.back();
}

}  // namespace gktest
