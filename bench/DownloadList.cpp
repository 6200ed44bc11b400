/*
 * Reads and writes the download list, one file per line: packed size, CRC-32, server file and
 * local file. parse checks every line before adding any, so a bad line leaves the list as it was.
 * add splits each path into folder and name and keeps them as strings held by the list, which the
 * file_info records point into. line writes the form that parse reads.
 */
#include "DownloadList.h"

#include <limits>
#include <sstream>

namespace {

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  // With any tab, fields are split at each tab and empty ones are kept, so names may hold spaces;
  // otherwise they are split at runs of whitespace.
  if (line.find('\t') != std::string::npos) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    return fields;
  }
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

bool parse_unsigned(const std::string& text, uint64_t max, uint64_t* out) {
  // At most ten digits keeps the value below 10^10, well inside 64 bits, before it is checked
  // against max; signs and blanks fail.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > max) return false;
  *out = value;
  return true;
}

// "a/b/c" -> "a/b/" and "c" (the directory part keeps its separator).
void split_last(const std::string& path, const char* separators, std::string* dir, std::string* name) {
  const std::size_t cut = path.find_last_of(separators);
  *dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  *name = cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

char* DownloadList::keep(const std::string& text) {
  strings_.push_back(text);
  return strings_.back().data();
}

file_info& DownloadList::add(int size, uint32_t crc32, const std::string& server_file,
                             const std::string& local_file) {
  // The request is "/<server path>/<server name>": leading separators would double.
  const std::size_t start = server_file.find_first_not_of('/');
  std::string server_dir, server_name, local_dir, name;
  // E.g. "/w/warm.bin.rar" gives server_dir "w/", trimmed to "w", and server_name "warm.bin.rar";
  // a path of only slashes leaves both empty.
  split_last(start == std::string::npos ? std::string() : server_file.substr(start), "/", &server_dir,
             &server_name);
  if (!server_dir.empty()) server_dir.pop_back();
  // The local path splits at its last '/' or '\', whichever comes later.
  split_last(local_file, "/\\", &local_dir, &name);
  records_.push_back(std::make_unique<file_info>(
      file_info{keep(name), keep(local_dir), keep(server_dir), keep(server_name), size, crc32}));
  pointers_.push_back(records_.back().get());
  return *records_.back();
}

bool DownloadList::parse(const std::string& text, std::string* error) {
  struct Parsed {
    int size;
    uint32_t crc;
    std::string server_file, local_file;
  };
  std::vector<Parsed> parsed;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // Strips a CRLF line's carriage return; line numbers still count skipped blank and comment
    // lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::vector<std::string> fields = split_fields(line);
    const std::string where = "line " + std::to_string(number) + ": ";
    if (fields.size() != 4) {
      *error = where + "4 fields expected (packed size, CRC-32, server file, local file), found " +
               std::to_string(fields.size());
      return false;
    }
    uint64_t size = 0, crc = 0;
    // At most INT_MAX, since add takes the size as an int.
    if (!parse_unsigned(fields[0], std::numeric_limits<int>::max(), &size)) {
      *error = where + "the packed size \"" + fields[0] + "\" is not a byte count below 2 GiB";
      return false;
    }
    if (!parse_unsigned(fields[1], std::numeric_limits<uint32_t>::max(), &crc)) {
      *error = where + "the CRC-32 \"" + fields[1] + "\" is not an unsigned 32-bit decimal number";
      return false;
    }
    const std::string& server = fields[2];
    const std::string& local = fields[3];
    // A trailing separator would leave no file name once add splits the path.
    if (server.empty() || server.back() == '/') {
      *error = where + "the server file \"" + server + "\" names no file";
      return false;
    }
    if (local.empty() || local.back() == '/' || local.back() == '\\') {
      *error = where + "the local file \"" + local + "\" names no file";
      return false;
    }
    parsed.push_back(Parsed{static_cast<int>(size), static_cast<uint32_t>(crc), server, local});
  }
  // Added only once every line has passed.
  for (const Parsed& p : parsed) add(p.size, p.crc, p.server_file, p.local_file);
  return true;
}

std::string DownloadList::line(int size, uint32_t crc32, const std::string& server_file,
                               const std::string& local_file) {
  const bool blanks = server_file.find(' ') != std::string::npos || local_file.find(' ') != std::string::npos;
  // Tabs are used only when a name has a space, since a space-separated line would split that
  // name; e.g. "1000 123 w/warm.bin.rar warm.bin".
  const char separator = blanks ? '\t' : ' ';
  return std::to_string(size) + separator + std::to_string(crc32) + separator + server_file + separator +
         local_file + "\n";
}

int64_t DownloadList::total_size() const {
  int64_t total = 0;
  // Summed in 64 bits, so many sizes near 2 GiB don't overflow; these are packed sizes.
  for (const file_info* f : pointers_) total += f->size;
  return total;
}
