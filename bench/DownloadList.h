// The files of one download as grabkit takes them: file_info records whose
// strings live (unchanged) as long as the list, read from or written as text.
//
// The text form, one file a line (blank lines and lines starting with '#' are
// skipped):
//   <packed size> <CRC-32> <server file> <local file>
// The first two fields are what `lx_pack FILE PACK` prints for the file; the
// server file is the pack's path on the server ("pack/full/a.dll.rar"), the local
// file the unpacked file's path under the download folder ("bin/a.dll"). Fields
// are separated by blanks, or by tabs only when the line holds a tab (so that
// names may hold blanks).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "http_download_impl.h"

class DownloadList {
 public:
  // Appends a file; the server and local files are split at their last '/'.
  file_info& add(int size, uint32_t crc32, const std::string& server_file, const std::string& local_file);
  // Appends the files of `text`; false with *error ("line 3: ...") at the first
  // line that is not a file, leaving the list as it was.
  bool parse(const std::string& text, std::string* error);
  // One line of the text form.
  static std::string line(int size, uint32_t crc32, const std::string& server_file,
                          const std::string& local_file);

  file_info** records() { return pointers_.data(); }
  const file_info& at(int index) const { return *pointers_[static_cast<std::size_t>(index)]; }
  int count() const { return static_cast<int>(pointers_.size()); }
  // The sum of the packed sizes.
  int64_t total_size() const;

 private:
  char* keep(const std::string& text);

  std::deque<std::string> strings_;
  std::vector<std::unique_ptr<file_info>> records_;
  std::vector<file_info*> pointers_;
};
