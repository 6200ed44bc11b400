// Runs another program to its end and measures it: wall time and the CPU time
// that it and its children used (the rusage of the waited-for child), and on
// request its peak memory.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
  bool started = false;
  int exit_status = -1;     // -1 when killed by a signal or not started
  double wall_seconds = 0;
  double user_seconds = 0;
  double system_seconds = 0;
  long max_rss_kib = 0;     // the largest resident set in KiB, 0 when not measured
  bool ok() const { return started && exit_status == 0; }
};

// argv[0] is looked up in PATH. With stdout_path (stderr_path), standard output
// (error) goes to that file, created or truncated; standard input is /dev/null.
CommandResult run_command(const std::vector<std::string>& argv, const std::string& stdout_path = std::string(),
                          const std::string& stderr_path = std::string());

// The same with the program's peak memory, taken by GNU time (/usr/bin/time, which
// writes it to `peak_path`): the rusage of a child of this process would count
// at least the resident set that its fork copied from this one. Without GNU time
// the program runs as above and its peak stays unmeasured.
CommandResult run_command_with_peak(const std::vector<std::string>& argv, const std::string& peak_path,
                                    const std::string& stdout_path = std::string(),
                                    const std::string& stderr_path = std::string());
