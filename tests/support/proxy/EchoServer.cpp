/*
 * Runs one echo thread on a loopback socket, TCP or UDP, until the destructor writes a byte to a
 * self-pipe. Each loop polls the pipe along with its sockets, so the stop byte wakes poll and ends
 * the loop whatever the peers are doing. The destructor joins the thread before closing the
 * descriptors that thread used.
 */
#include "EchoServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "Loopback.h"

namespace proxytest {
namespace {

int udp_loopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the bind asks the kernel for a free port, which getsockname reads back; any failure
  // aborts the test process.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::abort();
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

EchoServer::EchoServer(Kind kind) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) std::abort();
  if (kind == Kind::Tcp) {
    fd_ = httptest::listen_loopback(16, &port_);
    if (fd_ < 0) std::abort();
    thread_ = std::thread([this] { tcp_loop(); });
  } else {
    fd_ = udp_loopback(&port_);
    thread_ = std::thread([this] { udp_loop(); });
  }
}

EchoServer::~EchoServer() {
  const char stop = 's';
  (void)!::write(stop_pipe_[1], &stop, 1);
  thread_.join();
  ::close(fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

// One thread serves every connection: the tests open only a few.
void EchoServer::tcp_loop() {
  std::vector<pollfd> fds = {{stop_pipe_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
  char buf[65536];
  while (::poll(fds.data(), fds.size(), -1) >= 0 && fds[0].revents == 0) {
    // Walks the client entries from the end down to index 2, so erasing a finished connection
    // never shifts an entry not yet visited. Entries 0 and 1 are the pipe and the listener.
    for (std::size_t i = fds.size(); i-- > 2;) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (got <= 0 || ::send(fds[i].fd, buf, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (fds[1].revents != 0) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // A new client enters with revents 0 and is first polled on the next round.
      if (client >= 0) fds.push_back({client, POLLIN, 0});
    }
  }
  for (std::size_t i = 2; i < fds.size(); ++i) ::close(fds[i].fd);
}

void EchoServer::udp_loop() {
  pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
  char buf[65536];
  while (::poll(fds, 2, -1) >= 0 && fds[0].revents == 0) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t got = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (got >= 0) {
      ::sendto(fd_, buf, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
}

}  // namespace proxytest
