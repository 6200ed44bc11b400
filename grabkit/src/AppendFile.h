// Appends one answer's body to the file being downloaded: opened for appending,
// written whole and closed, once per answer, in the fewest system calls (a
// stdio stream would add a seek, a stat and a second write for the tail).
#pragma once

#include <cstddef>
#include <string>

namespace grabkit {

enum class AppendResult { kOk, kOpenFailed, kWriteFailed };

// Creates the file when it is missing (mode 0666 less the umask). On a failure,
// errno is that of the call that failed; kWriteFailed also when closing fails
// (the file system may report a lost write only then).
AppendResult append_to_file(const std::string& path, const char* data, std::size_t length);

}  // namespace grabkit
