// The library's one network thread: an epoll loop over every link, posted tasks,
// and each link's timers. Links are notified, and notify their callbacks, here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Resolver.h"

namespace n4sdk {

using Clock = std::chrono::steady_clock;

// What the reactor drives; every call comes on the reactor thread.
class ReactorClient {
 public:
  virtual void onEvents(uint32_t events) = 0;
  // Called when the time returned by nextDeadline has come.
  virtual void onTimer(Clock::time_point now) = 0;
  virtual Clock::time_point nextDeadline() const = 0;

 protected:
  ~ReactorClient() = default;
};

class Reactor {
 public:
  // The process's reactor, started on first use and stopped at exit.
  static Reactor& instance();

  // Runs `task` on the reactor thread, after the current task or event; false once
  // the reactor has stopped.
  bool post(std::function<void()> task);
  Resolver& resolver() { return resolver_; }

  // Reactor thread only. A client is kept alive while added; its id names it to
  // the epoll set (ids are never reused).
  uint64_t add(std::shared_ptr<ReactorClient> client);
  void remove(uint64_t id);
  bool watch(uint64_t id, int fd, uint32_t events);
  bool modify(uint64_t id, int fd, uint32_t events);
  void unwatch(int fd);

  // Ask, wake, join (not when called on the reactor thread itself).
  void shutdown();

 private:
  Reactor();
  ~Reactor() = default;
  void run();
  void wake();
  int waitMillis(Clock::time_point now) const;

  int epoll_ = -1;
  int wakeFd_ = -1;
  std::mutex mutex_;  // guards tasks_ and stopping_
  std::vector<std::function<void()>> tasks_;
  bool stopping_ = false;
  // Reactor thread only.
  std::unordered_map<uint64_t, std::shared_ptr<ReactorClient>> clients_;
  uint64_t nextId_ = 1;
  Resolver resolver_;
  std::thread thread_;
};

}  // namespace n4sdk
