/*
 * Starts a program with fork and execvp, waits for it with wait4 to collect its exit status and
 * CPU times, and times it on the monotonic clock. run_command_with_peak wraps the same call in GNU
 * time and reads the peak that it writes.
 */
#include "CommandRun.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Clock.h"

namespace {

const char kGnuTime[] = "/usr/bin/time";

double seconds_of(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

int open_output(const std::string& path) {
  // An empty path gives -1, and the child then keeps this process's stream.
  return path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, const std::string& stdout_path,
                          const std::string& stderr_path) {
  CommandResult result;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Opened before the fork: the child only redirects and execs.
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open_output(stdout_path);
  const int err = open_output(stderr_path);
  const auto close_all = [&] {
    for (int fd : {null_in, out, err}) {
      if (fd >= 0) ::close(fd);
    }
  };
  if (null_in < 0 || (!stdout_path.empty() && out < 0) || (!stderr_path.empty() && err < 0)) {
    close_all();
    return result;
  }
  const int64_t start = monotonic_ns();
  const pid_t pid = ::fork();
  // The child only duplicates descriptors and execs; the close-on-exec originals close at exec,
  // while the duplicated ones survive.
  if (pid == 0) {
    ::dup2(null_in, STDIN_FILENO);
    if (out >= 0) ::dup2(out, STDOUT_FILENO);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  close_all();
  if (pid < 0) return result;
  int status = 0;
  rusage usage{};
  // Waits again when a signal interrupts; any other error leaves the result unstarted.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return result;
  }
  result.started = true;
  result.wall_seconds = static_cast<double>(monotonic_ns() - start) / 1e9;
  result.user_seconds = seconds_of(usage.ru_utime);
  result.system_seconds = seconds_of(usage.ru_stime);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // 127 is the status of a failed exec, so any program ending with 127 counts as not started.
  if (result.exit_status == 127) result.started = false;
  return result;
}

CommandResult run_command_with_peak(const std::vector<std::string>& argv, const std::string& peak_path,
                                    const std::string& stdout_path, const std::string& stderr_path) {
  if (::access(kGnuTime, X_OK) != 0) return run_command(argv, stdout_path, stderr_path);
  // GNU time's %M is the peak resident set in KiB; "--" keeps the program's arguments from being
  // read as time's own.
  std::vector<std::string> timed = {kGnuTime, "--format=%M", "--output=" + peak_path, "--"};
  timed.insert(timed.end(), argv.begin(), argv.end());
  ::unlink(peak_path.c_str());
  CommandResult result = run_command(timed, stdout_path, stderr_path);
  // The figure is the last line; a failed program's status line comes before it.
  std::ifstream lines(peak_path);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (!line.empty()) last = line;
  }
  // 0 when the file is missing or empty, or when its last line is no number.
  result.max_rss_kib = std::atol(last.c_str());
  return result;
}
