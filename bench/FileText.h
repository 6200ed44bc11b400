// Whole small files (keys, lists, tool output) read and written at once.
#pragma once

#include <string>

// The file's bytes; empty when it cannot be read.
std::string read_all(const std::string& path);
// False when the file cannot be written whole.
bool write_all(const std::string& path, const std::string& text);
