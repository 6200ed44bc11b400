/*
 * Opens the calling thread's network namespace first so the destructor can setns back to it, then
 * unshares into a new one. It runs ip there to bring loopback up and route the limited broadcast
 * to it. A refused namespace and a failed setup are kept as separate reasons.
 */
#include "PrivateNetwork.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace sysprim_test {
namespace {

// Runs `ip` with these arguments in the caller's namespace; "" or what went wrong.
std::string Ip(std::vector<std::string> args) {
  // The command text is only for the error message; argv points into `args`, taken by value, so
  // its strings live until the spawn.
  std::string command = "ip";
  std::vector<char*> argv = {const_cast<char*>("ip")};
  for (std::string& arg : args) {
    command += " " + arg;
    argv.push_back(&arg[0]);
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return command + ": cannot start ip";
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An empty string means ip ran and exited with 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : command + ": failed";
}

}  // namespace

PrivateNetwork::PrivateNetwork() {
  m_previous = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  // The thread's own entry is opened because unshare changes only the calling thread's namespace.
  if (m_previous < 0 || unshare(CLONE_NEWNET) != 0) {
    m_refused = std::string("network namespaces refused: ") + strerror(errno);
    return;
  }
  m_entered = true;
  m_failed = Ip({"link", "set", "lo", "up"});
  // The route is tried only once loopback is up, so the first failure is the one kept.
  if (m_failed.empty()) m_failed = Ip({"route", "add", "255.255.255.255/32", "dev", "lo"});
}

PrivateNetwork::~PrivateNetwork() {
  // Without the setns the thread would stay in the private namespace after this object is gone.
  if (m_entered) setns(m_previous, CLONE_NEWNET);
  if (m_previous >= 0) close(m_previous);
}

}  // namespace sysprim_test
