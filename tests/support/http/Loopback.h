// TCP sockets on 127.0.0.1 for test peers.
#pragma once

#include <vector>

namespace httptest {

// A socket listening on 127.0.0.1 at a free port (in *port), or -1.
int listen_loopback(int backlog, int* port);
// A blocking socket connected to 127.0.0.1:port, or -1.
int connect_loopback(int port);
// A TCP port of 127.0.0.1 that was free a moment ago (a daemon's start retries
// when another took it meanwhile).
int free_loopback_port();

// A port of 127.0.0.1 that is bound but not listening: connects to it are refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port of 127.0.0.1 that takes every connection and never answers: a server that
// hangs. Taken() accepts what is waiting and counts every connection so far. Not
// for use from more than one thread.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();  // closes every connection
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }
  int Taken();

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> connections_;
};

}  // namespace httptest
