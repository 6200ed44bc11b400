// The listening half of a scripted test server on 127.0.0.1: a thread accepts
// connections and hands each to `accepted`; work started with spawn() runs on
// threads of its own. stop() (also the destructor) tells every wait below to give
// up and joins all the threads: an owner declares its acceptor last, so that it
// goes first.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace httptest {

class LoopbackAcceptor {
 public:
  // `accepted` runs on the accepting thread and owns the socket it is given.
  explicit LoopbackAcceptor(std::function<void(int fd)> accepted);
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  int port() const { return port_; }
  void spawn(std::function<void()> work);
  // Waits until `fd` has input (or was closed by its peer); false when stopping.
  bool wait_readable(int fd) const;
  // The same for two sockets: bit 1 when `a` has input, bit 2 when `b` has; 0
  // when stopping.
  int wait_readable(int a, int b) const;
  // False when stopping meanwhile.
  bool pause_ms(int ms) const;
  // Polls `done` every millisecond until it holds; false when stopping first.
  bool pause_until(const std::function<bool()>& done) const;
  void stop();

 private:
  void accept_loop();

  std::function<void(int fd)> accepted_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex lock_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace httptest
