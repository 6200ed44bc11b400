/*
 * Watches one folder for renames and records a timestamp for each one. The constructor opens a
 * non-blocking inotify descriptor and a stop pipe, watches for IN_MOVED_TO and starts a thread
 * running loop(). loop() waits on both descriptors and calls drain(), which reads batches of
 * events, stamps each batch with the monotonic time and the given CPU clock, and stores it under
 * the lock by file name. stop() wakes the thread through the pipe and joins it, after which find()
 * reads the map. If any setup step fails, no thread starts and watching() stays false.
 */
#include "RenameWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "Clock.h"

RenameWatch::RenameWatch(const std::string& folder, clockid_t cpu_clock) : cpu_clock_(cpu_clock) {
  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // On failure the constructor returns early with no thread; the destructor closes only the
  // descriptors that were opened.
  if (inotify_fd_ < 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
  watch_fd_ = ::inotify_add_watch(inotify_fd_, folder.c_str(), IN_MOVED_TO);
  if (watch_fd_ >= 0) thread_ = std::thread([this] { loop(); });
}

RenameWatch::~RenameWatch() {
  stop();
  for (int fd : {inotify_fd_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void RenameWatch::stop() {
  if (!thread_.joinable()) return;
  const char byte = 0;
  // The write is retried when a signal interrupts it, so the thread always gets its wake-up byte
  // before the join.
  while (::write(stop_pipe_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
}

bool RenameWatch::find(const std::string& name, Event* out) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = renamed_.find(name);
  if (it == renamed_.end()) return false;
  *out = it->second;
  return true;
}

void RenameWatch::loop() {
  for (;;) {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // When the stop byte arrives or inotify fails, one more drain picks up renames still queued,
    // and the thread ends.
    if (!drain() || (fds[1].revents & POLLIN) != 0) {
      drain();
      return;
    }
  }
}

bool RenameWatch::drain() {
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
    // With IN_NONBLOCK, EAGAIN means the queue is empty, which is the normal way out of this loop.
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    // One time for the whole batch: every event in it happened before the read.
    Event when;
    when.time_ns = monotonic_ns();
    when.cpu_ns = clock_ns(cpu_clock_);
    std::lock_guard<std::mutex> guard(lock_);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // A later rename to the same name overwrites the earlier entry, so find() returns the last
      // one.
      if (event->len > 0) renamed_[event->name] = when;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}
