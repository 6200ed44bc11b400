// Whole-file reads and replace-by-rename writes on file-system paths (bytes).
#pragma once

#include <string>
#include <string_view>

namespace n4sdk {

// The file's bytes in *out; false when it cannot be opened or read.
bool readWholeFile(const char* path, std::string* out);

// Writes `data` to a new file in the same folder, flushes it and renames it over
// `path`, so readers see the old or the new content, never a part. An existing
// file's permission bits are kept. False (and no temporary left) on any failure.
bool replaceFile(const char* path, std::string_view data);

}  // namespace n4sdk
