#include "LocalPath.h"

#include <cerrno>
#include <sys/stat.h>

namespace grabkit {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Relative and without a ".." component; *last gets the final component.
bool is_relative_without_parent(const char* path, std::string* last) {
  if (path == nullptr) return false;
  if (is_separator(path[0])) return false;
  std::string component;
  for (const char* p = path;; ++p) {
    if (*p == '\0' || is_separator(*p)) {
      if (component == "..") return false;
      if (*p == '\0') break;
      component.clear();
    } else {
      component += *p;
    }
  }
  *last = component;
  return true;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string local_directory(const char* root, const char* local_path) {
  std::string dir = std::string(root) + local_path;
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  return dir;
}

bool is_safe_local_path(const char* local_path) {
  std::string last;
  return is_relative_without_parent(local_path, &last);
}

bool is_safe_file_name(const char* name) {
  std::string last;
  if (!is_relative_without_parent(name, &last)) return false;
  return !last.empty() && last != ".";
}

int create_directory(const std::string& dir) {
  // Every answer comes here, and nearly always finds its folder in place: one
  // test of the whole path, and the walk only when something is missing.
  if (is_directory(dir)) return 0;
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    const std::string prefix = dir.substr(0, i);
    if (prefix.empty() || prefix.back() == '/') continue;
    if (is_directory(prefix)) continue;
    if (::mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && is_directory(prefix))) return -1;
  }
  return 0;
}

}  // namespace grabkit
