/*
 * Starts a program as a child with fork and execv, then polls until it accepts on the loopback
 * port or exits. stop() sends SIGTERM and reaps the child. pid_ is -1 whenever no child runs.
 */
#include "LoopbackDaemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Loopback.h"

namespace httptest {

LoopbackDaemon::~LoopbackDaemon() { stop(); }

bool LoopbackDaemon::start(const std::vector<std::string>& argv, int port, const std::string& output,
                           int limit_ms) {
  // A child left from an earlier start is stopped first.
  stop();
  std::vector<char*> args;
  // The pointers point into argv's strings and are built before fork, so argv must outlive the
  // exec.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child appends both stdout and stderr to the named file and exits with 127 when execv
    // fails.
    const int out = output.empty() ? -1 : ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A child that already exited is reaped here, and start fails at once.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    const int fd = connect_loopback(port);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  return false;
}

void LoopbackDaemon::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace httptest
