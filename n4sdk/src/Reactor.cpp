/*
 * Runs one process-wide event thread over epoll. Clients register with add and watch their
 * sockets, then get onEvents for ready sockets and onTimer once their nextDeadline has passed.
 * Other threads reach the reactor through post, which queues a task and writes the eventfd to wake
 * epoll_wait. Each pass of the loop handles socket events, then queued tasks, then due timers.
 * clients_ is not locked; the loop reads it on its own thread.
 */
#include "Reactor.h"

#include "altstack/ScopedAltStack.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace n4sdk {
namespace {

// Marks the wakeup eventfd in the epoll event data.
constexpr uint64_t kWakeId = 0;

// Stops the reactor when the process ends normally.
struct ReactorStopper {
  Reactor* reactor;
  ~ReactorStopper() { reactor->shutdown(); }
};

}  // namespace

Reactor& Reactor::instance() {
  // Never freed: a connection released late in the process's exit can still post
  // (and be told no).
  static Reactor* reactor = new Reactor();
  static ReactorStopper stopper{reactor};
  return *reactor;
}

Reactor::Reactor() {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The reactor cannot run without both descriptors, so the process aborts.
  if (epoll_ < 0 || wakeFd_ < 0) std::abort();
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeId;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &event);
  thread_ = std::thread([this] { run(); });
}

bool Reactor::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once shutdown has begun, posts fail, so no task is queued that no loop would run.
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  wake();
  return true;
}

void Reactor::wake() {
  uint64_t one = 1;
  // A failed write is ignored; the eventfd counter only adds up, so many wakes before a read cost
  // one wakeup.
  ssize_t ignored = write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

uint64_t Reactor::add(std::shared_ptr<ReactorClient> client) {
  uint64_t id = nextId_++;
  clients_.emplace(id, std::move(client));
  return id;
}

void Reactor::remove(uint64_t id) { clients_.erase(id); }

bool Reactor::watch(uint64_t id, int fd, uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = id;
  return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool Reactor::modify(uint64_t id, int fd, uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = id;
  return epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void Reactor::unwatch(int fd) { epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

void Reactor::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake();
  resolver_.stop();
  // On the reactor thread itself, the thread cannot join itself, so it is detached and leaves at
  // its next stopping_ check.
  if (std::this_thread::get_id() == thread_.get_id()) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

int Reactor::waitMillis(Clock::time_point now) const {
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [id, client] : clients_) next = std::min(next, client->nextDeadline());
  // A wait of -1 makes epoll_wait block until an event or a wake arrives.
  if (next == Clock::time_point::max()) return -1;
  if (next <= now) return 0;
  // The +1 rounds up so that epoll_wait does not return just before the deadline: 2.4 ms left
  // gives 2 + 1 = 3 ms. Waits are capped at 60000 ms.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
  return static_cast<int>(std::min<long long>(millis, 60000));
}

void Reactor::run() {
  // A fatal-signal handler of the process still runs when this thread overflows.
  const altstack::ScopedAltStack signalStack;
  std::vector<epoll_event> events(64);
  for (;;) {
    int count = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), waitMillis(Clock::now()));
    // An interrupted wait goes on to tasks and timers as though it had timed out.
    if (count < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      uint64_t id = events[i].data.u64;
      if (id == kWakeId) {
        uint64_t drained;
        ssize_t ignored = read(wakeFd_, &drained, sizeof drained);
        (void)ignored;
        continue;
      }
      auto it = clients_.find(id);
      if (it == clients_.end()) continue;
      // A copy is held because onEvents may remove the client from clients_.
      std::shared_ptr<ReactorClient> client = it->second;  // alive through its own removal
      client->onEvents(events[i].events);
    }
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Checked after events and before tasks, so tasks still queued at shutdown are not run.
      if (stopping_) break;
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    Clock::time_point now = Clock::now();
    // Due clients are collected first because onTimer may add or remove clients while the map is
    // being walked.
    std::vector<std::shared_ptr<ReactorClient>> due;
    for (const auto& [id, client] : clients_) {
      if (client->nextDeadline() <= now) due.push_back(client);
    }
    for (auto& client : due) client->onTimer(now);
  }
  // Links still open when the process ends close without a report.
  clients_.clear();
}

}  // namespace n4sdk
