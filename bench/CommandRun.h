// Runs another program to its end and measures it: wall time, and the CPU time
// that it and its children used (the rusage of the waited-for child).
#pragma once

#include <string>
#include <vector>

struct CommandResult {
  bool started = false;
  int exit_status = -1;     // -1 when killed by a signal or not started
  double wall_seconds = 0;
  double user_seconds = 0;
  double system_seconds = 0;
  bool ok() const { return started && exit_status == 0; }
};

// argv[0] is looked up in PATH. With stdout_path (stderr_path), standard output
// (error) goes to that file, created or truncated; standard input is /dev/null.
CommandResult run_command(const std::vector<std::string>& argv, const std::string& stdout_path = std::string(),
                          const std::string& stderr_path = std::string());
