/*
 * Runs one thread that accepts on a loopback listener, plus threads for spawned work, and uses a
 * pipe to end them all. stop() writes one byte into the pipe and nothing ever reads it. From then
 * on the pipe's read end stays readable, so every poll in wait_readable() and pause_ms() returns
 * at once as stopping.
 */
#include "LoopbackAcceptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "Loopback.h"

namespace httptest {

LoopbackAcceptor::LoopbackAcceptor(std::function<void(int fd)> accepted) : accepted_(std::move(accepted)) {
  listen_fd_ = listen_loopback(16, &port_);
  // A failure to listen or to make the pipe aborts the process at once.
  if (listen_fd_ < 0) std::abort();
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) std::abort();
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackAcceptor::~LoopbackAcceptor() {
  stop();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

void LoopbackAcceptor::stop() {
  // A second call finds the thread already joined and returns, so both stop() and the destructor
  // may call it.
  if (!acceptor_.joinable()) return;
  const char stop = 's';
  (void)!::write(stop_pipe_[1], &stop, 1);
  // The accepting thread is joined first because accepted() may still call spawn(). Only then is
  // the thread list complete, and it is taken out under the lock and joined.
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(lock_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

void LoopbackAcceptor::spawn(std::function<void()> work) {
  std::lock_guard<std::mutex> guard(lock_);
  threads_.emplace_back(std::move(work));
}

bool LoopbackAcceptor::wait_readable(int fd) const {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // A failing poll, such as one interrupted by a signal, is retried.
    if (::poll(fds, 2, -1) < 0) continue;
    // Any event on fd counts, hangup and error too, so a closed peer also returns true and a
    // following recv tells which it was.
    return fds[1].revents == 0;
  }
}

int LoopbackAcceptor::wait_readable(int a, int b) const {
  for (;;) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents != 0) return 0;
    return (fds[0].revents != 0 ? 1 : 0) | (fds[1].revents != 0 ? 2 : 0);
  }
}

bool LoopbackAcceptor::pause_ms(int ms) const {
  if (ms <= 0) return true;
  pollfd stop{stop_pipe_[0], POLLIN, 0};
  // poll returns 0 only when the whole time passed with the pipe still empty.
  return ::poll(&stop, 1, ms) == 0;
}

bool LoopbackAcceptor::pause_until(const std::function<bool()>& done) const {
  while (!done()) {
    if (!pause_ms(1)) return false;
  }
  return true;
}

void LoopbackAcceptor::accept_loop() {
  while (wait_readable(listen_fd_)) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_(fd);
  }
}

}  // namespace httptest
