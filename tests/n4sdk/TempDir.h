// A fresh folder under the system's temporary folder, removed with its content,
// and file bytes: the shared test helpers under this suite's names.
#pragma once

#include <string>

#include "TempFiles.h"

namespace n4sdk_test {

using testfiles::TempDir;

inline std::string readFile(const std::string& path) { return testfiles::read_file(path); }
inline void writeFile(const std::string& path, const std::string& data) { testfiles::write_file(path, data); }

}  // namespace n4sdk_test
