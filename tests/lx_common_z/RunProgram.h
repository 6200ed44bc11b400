// Runs a program with arguments (no shell) and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace lxztest {

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace lxztest
