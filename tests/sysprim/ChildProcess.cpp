/*
 * Forks a child that runs the body, joined to the parent by two pipes: "up" carries the child's
 * words to the parent and "down" the parent's words to the child. Each side closes the ends it
 * does not use, so a read sees end of file once the other side is gone. Wait reaps the child once
 * and keeps its status, so Kill, a later Wait and the destructor reuse that status instead of
 * waiting again.
 */
#include "ChildProcess.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestWait.h"

namespace sysprim_test {

std::string UniqueName(const std::string& what) { return "sysprim-test-" + std::to_string(getpid()) + "-" + what; }

void ChildProcess::Link::Tell(char word) {
  // A word that cannot be written ends the child at once with exit code 120, which the parent's
  // Wait reports.
  if (write(m_out, &word, 1) != 1) _exit(120);
}

char ChildProcess::Link::Hear() {
  char word = 0;
  return read(m_in, &word, 1) == 1 ? word : 0;
}

ChildProcess::ChildProcess(const std::function<int(Link&)>& body) {
  int up[2];
  int down[2];
  // Without both pipes no child is forked: m_pid stays -1, so Wait answers -1 and the destructor
  // kills nothing.
  if (pipe(up) != 0) return;
  if (pipe(down) != 0) {
    close(up[0]);
    close(up[1]);
    return;
  }
  m_pid = fork();
  if (m_pid == 0) {
    close(up[0]);
    close(down[1]);
    Link link(down[0], up[1]);
    // _exit ends the child with the body's result and skips the atexit handlers of the copied test
    // process.
    _exit(body(link));
  }
  close(up[1]);
  close(down[0]);
  m_in = up[0];
  m_out = down[1];
}

ChildProcess::~ChildProcess() {
  if (m_pid > 0 && m_status < 0) Kill();
  if (m_in >= 0) close(m_in);
  if (m_out >= 0) close(m_out);
}

char ChildProcess::Hear(int limitMs) {
  pollfd words = {m_in, POLLIN, 0};
  char word = 0;
  // A closed child end makes poll report ready and read return 0, so the child's end and the
  // timeout both answer 0.
  if (poll(&words, 1, ScaledMs(limitMs)) != 1 || read(m_in, &word, 1) != 1) return 0;
  return word;
}

void ChildProcess::Tell(char word) {
  // A child that is gone hears nothing.
  if (write(m_out, &word, 1) != 1) return;
}

int ChildProcess::Wait() {
  if (m_pid <= 0) return -1;
  if (m_status >= 0) return m_status;
  int status = 0;
  while (waitpid(m_pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // For example, exit code 3 gives 3, and SIGKILL (9) gives 128 + 9 = 137.
  m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m_status;
}

int ChildProcess::Kill() {
  if (m_pid > 0 && m_status < 0) kill(m_pid, SIGKILL);
  return Wait();
}

int InChild(const std::function<int()>& body) {
  // The temporary's destructor runs after Wait has kept the status, so it kills nothing.
  return ChildProcess([&](ChildProcess::Link&) { return body(); }).Wait();
}

}  // namespace sysprim_test
