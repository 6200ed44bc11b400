/*
 * The blocking socket steps under the proxy tunnels: reading a host text as a name or an IPv4
 * address, connecting a TCP socket to it, and sending or receiving an exact byte count. Every send
 * and receive first waits through sock_wait, bounded by kTunnelWaitMs. It then moves only what the
 * socket takes at once without blocking, so a silent peer ends the step with a code. TunnelSocket
 * closes any socket that is not released, which lets each early return drop it.
 */
#include "TunnelIo.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "sysprim/ProxyTunnel.h"

namespace ORVIK2 {

namespace {

constexpr size_t kMaxAddressText = 15;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool Resolve(const char* name, in_addr* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

TunnelSocket::~TunnelSocket() {
  if (m_fd >= 0) close(m_fd);
}

int TunnelSocket::Release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

HostText ReadHostText(const char* host) {
  HostText text{HostText::Invalid, {}};
  if (host == nullptr) return text;
  // Any text starting with an ASCII letter counts as a name with no further check; only other
  // texts are tried as dotted addresses.
  if (IsAsciiLetter(host[0])) {
    text.kind = HostText::Name;
  } else if (strnlen(host, kMaxAddressText + 1) <= kMaxAddressText && inet_pton(AF_INET, host, &text.address) == 1) {
    text.kind = HostText::Address;
  }
  return text;
}

int tcp_connect_host(const char* host, unsigned short port) {
  const HostText text = ReadHostText(host);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (text.kind == HostText::Address) {
    to.sin_addr = text.address;
  } else if (text.kind != HostText::Name || !Resolve(host, &to.sin_addr)) {
    return PROXY_HOST_UNREACHABLE;
  }
  TunnelSocket fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) return PROXY_HOST_UNREACHABLE;
  int connected;
  do {
    connected = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (connected != 0 && errno == EINTR);
  // An interrupted connect goes on in the background: EALREADY and EISCONN follow.
  if (connected != 0 && errno == EISCONN) connected = 0;
  if (connected != 0 && errno == EALREADY) {
    int error = 0;
    socklen_t length = sizeof error;
    // The background connect is awaited until the socket is writable, and its outcome is read from
    // SO_ERROR.
    connected = sock_wait(fd.Get(), POLLOUT) == 0 &&
                        getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0
                    ? 0
                    : -1;
  }
  return connected == 0 ? fd.Release() : PROXY_HOST_UNREACHABLE;
}

int sock_wait(int fd, short events) {
  // The deadline is fixed once, so a poll retried after EINTR waits only for what is left of
  // kTunnelWaitMs.
  const long until = MonotonicMs() + kTunnelWaitMs;
  pollfd watched{fd, events, 0};
  for (;;) {
    const long left = until - MonotonicMs();
    const int ready = poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
    // POLLERR and POLLHUP also count as ready; the send or recv that follows reports the failure.
    if (ready > 0) return (watched.revents & POLLNVAL) != 0 ? IO_WAIT_FAILED : 0;
    if (ready == 0) return IO_WAIT_TIMED_OUT;
    if (errno != EINTR) return IO_WAIT_FAILED;
  }
}

ssize_t sock_send_all(int fd, const void* data, size_t length) {
  const char* from = static_cast<const char*>(data);
  size_t sent = 0;
  while (sent < length) {
    const int waited = sock_wait(fd, POLLOUT);
    if (waited != 0) return waited;
    // Only what the socket takes now: a blocking send of the whole rest would
    // wait without limit on a peer that stopped reading.
    const ssize_t now = send(fd, from + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (now < 0) {
      // An interrupted or full socket goes back to waiting, which again allows up to
      // kTunnelWaitMs.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return IO_SEND_FAILED;
    }
    sent += static_cast<size_t>(now);
  }
  return static_cast<ssize_t>(length);
}

ssize_t sock_recv_exact(int fd, void* buffer, size_t length) {
  char* into = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < length) {
    const int waited = sock_wait(fd, POLLIN);
    if (waited != 0) return waited;
    const ssize_t now = recv(fd, into + got, length - got, MSG_DONTWAIT);
    // A zero-byte read means the peer closed before all length bytes arrived.
    if (now == 0) return IO_PEER_CLOSED;
    if (now < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return IO_RECEIVE_FAILED;
    }
    got += static_cast<size_t>(now);
  }
  return static_cast<ssize_t>(length);
}

}  // namespace ORVIK2
