// Where a downloaded file goes under the download root. Names and directories come
// from the server's file list, so they are checked before anything is written or
// deleted.
#pragma once

#include <string>

namespace grabkit {

// The directory of a file: the root followed by its local path, '\' written as '/'.
std::string local_directory(const char* root, const char* local_path);

// A local path that stays inside the download root, checked lexically: relative,
// no ".." component. Empty, and a trailing separator, are fine.
bool is_safe_local_path(const char* local_path);

// A file name that names a file inside its directory: non-empty, relative, no ".."
// component, not ending in a separator or ".".
bool is_safe_file_name(const char* name);

// Creates every missing directory of `dir`, from the left. -1 when one cannot be
// made or something that is not a directory is in the way.
int create_directory(const std::string& dir);

}  // namespace grabkit
