/*
 * Runs one test of this same executable in a child by forking and exec'ing /proc/self/exe with a
 * gtest filter. The environment is the parent's with the given entries replacing same-named ones.
 * All argv and envp text is built before the fork, so the child only runs `prepare` and execs. The
 * parent polls for the exit until a deadline.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace gktest {

ChildOutcome run_test_in_child(const std::string& filter, const std::vector<std::string>& extra_env,
                               const std::function<void()>& prepare, int timeout_ms) {
  std::string filter_arg = "--gtest_filter=" + filter;
  std::string disabled_arg = "--gtest_also_run_disabled_tests";
  std::string program = "grabkit_child";
  char* const argv[] = {program.data(), filter_arg.data(), disabled_arg.data(), nullptr};
  // Everything the child needs is made before the fork: it may only exec.
  std::vector<std::string> env_text(extra_env);
  // Compares the name together with its '=', so "HOME=/x" replaces an inherited "HOME=/root" but
  // leaves "HOMEDIR=..." in place.
  const auto given = [&extra_env](const char* entry) {
    for (const std::string& e : extra_env) {
      const std::size_t name = e.find('=') + 1;
      if (e.compare(0, name, entry, name) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!given(*e)) env_text.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (prepare) prepare();
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }
  ChildOutcome outcome;
  if (pid < 0) return outcome;
  // The child is polled with WNOHANG every 20 ms. Past the deadline it is killed and reaped, and
  // `exited` stays false.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      outcome.exited = WIFEXITED(status);
      // A child ended by a signal has `exited` false and status -1.
      outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return outcome;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace gktest
