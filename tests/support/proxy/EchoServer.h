// Echo peers on 127.0.0.1, the destinations behind a proxy under test: a TCP
// server that sends back what each connection sends, and a UDP socket that
// sends every datagram back to where it came from.
#pragma once

#include <thread>

namespace proxytest {

class EchoServer {
 public:
  enum class Kind { Tcp, Udp };
  explicit EchoServer(Kind kind);
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  int port() const { return port_; }

 private:
  void tcp_loop();
  void udp_loop();

  int fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace proxytest
