// A daemon run in the foreground as a child process of the test, listening on a
// loopback port; stopped (SIGTERM) and waited for by stop() or the destructor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace httptest {

class LoopbackDaemon {
 public:
  LoopbackDaemon() = default;
  ~LoopbackDaemon();
  LoopbackDaemon(const LoopbackDaemon&) = delete;
  LoopbackDaemon& operator=(const LoopbackDaemon&) = delete;

  // Runs `argv` (argv[0] a path) and waits until 127.0.0.1:port accepts. False
  // when the program ended first or did not listen within `limit_ms`. What the
  // program prints goes to `output` when one is named.
  bool start(const std::vector<std::string>& argv, int port, const std::string& output = "",
             int limit_ms = 20000);
  void stop();
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace httptest
