// Forked child processes for the cross-process tests, and names of their own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace sysprim_test {

// A name of this test process's own, since CTest runs test processes side by side.
std::string UniqueName(const std::string& what);

// A child made by fork that runs a body and exchanges one-byte words with the test.
class ChildProcess {
 public:
  // The child's end of the exchange; blocking.
  class Link {
   public:
    Link(int in, int out) : m_in(in), m_out(out) {}
    void Tell(char word);
    // The parent's next word; 0 when the parent closed its end.
    char Hear();

   private:
    int m_in;
    int m_out;
  };

  // The child runs `body` and ends with its result as exit code. It uses no test
  // macros: it answers through its words and its exit code.
  explicit ChildProcess(const std::function<int(Link&)>& body);
  // A child still running is killed.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return m_pid; }
  // The child's next word; 0 when it ended or `limitMs` (scaled) passed first.
  char Hear(int limitMs = 20000);
  void Tell(char word);
  // Waits for the end: the exit code, or 128 + the signal that ended it.
  int Wait();
  // Ends it with SIGKILL; the status as Wait gives it.
  int Kill();

 private:
  pid_t m_pid = -1;
  int m_in = -1;   // the child's words
  int m_out = -1;  // our words
  int m_status = -1;
};

// Runs `body` in a child and gives its status as ChildProcess::Wait does.
int InChild(const std::function<int()>& body);

}  // namespace sysprim_test
