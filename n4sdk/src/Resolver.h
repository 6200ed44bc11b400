// Turns host names into addresses on a thread of its own, so that a slow name
// look-up never holds up the reactor.
#pragma once

#include <sys/socket.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace n4sdk {

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

class Resolver {
 public:
  using Done = std::function<void(std::vector<Endpoint>)>;

  Resolver() = default;
  ~Resolver() { stop(); }
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // Calls `done` on the resolver's thread with the TCP addresses (none on failure).
  // False once stopped.
  bool resolve(std::string host, uint16_t port, Done done);
  // Ask, wake, join; requests not started are dropped.
  void stop();

 private:
  struct Request {
    std::string host;
    uint16_t port;
    Done done;
  };
  void run();

  std::mutex mutex_;  // guards queue_, stopping_ and the start of thread_
  std::condition_variable wake_;
  std::deque<Request> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace n4sdk
