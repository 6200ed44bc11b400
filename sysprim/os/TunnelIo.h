// Internal: the blocking socket steps under the proxy helpers. The codes they
// return never reach a caller: each helper turns them into the code of its step.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <sys/types.h>

namespace ORVIK2 {

enum TunnelIoCode {
  IO_WAIT_FAILED = -101,
  IO_WAIT_TIMED_OUT = -102,  // not ready within kTunnelWaitMs
  IO_SEND_FAILED = -103,
  IO_RECEIVE_FAILED = -104,
  IO_PEER_CLOSED = -105,
};

constexpr int kTunnelWaitMs = 5000;

// A socket closed when the owner goes out of scope, unless released.
class TunnelSocket {
 public:
  explicit TunnelSocket(int fd = -1) : m_fd(fd) {}
  ~TunnelSocket();
  TunnelSocket(const TunnelSocket&) = delete;
  TunnelSocket& operator=(const TunnelSocket&) = delete;

  int Get() const { return m_fd; }
  int Release();

 private:
  int m_fd;
};

// How a host text reads: a name (first character an ASCII letter), a dotted IPv4
// address of at most 15 characters, or neither (null included).
struct HostText {
  enum Kind { Name, Address, Invalid } kind;
  in_addr address;  // for Address
};
HostText ReadHostText(const char* host);

// A TCP socket connected to host:port (names resolve to their first IPv4
// address), or -106.
int tcp_connect_host(const char* host, unsigned short port);

// Waits at most kTunnelWaitMs for `events` (POLLIN, POLLOUT) on the socket: 0,
// IO_WAIT_FAILED or IO_WAIT_TIMED_OUT.
int sock_wait(int fd, short events);

// The whole of data, or a code. Each wait for room lasts at most kTunnelWaitMs:
// a peer that stops reading ends the send with IO_WAIT_TIMED_OUT.
ssize_t sock_send_all(int fd, const void* data, size_t length);
// Exactly `length` bytes, or a code; each wait for data at most kTunnelWaitMs.
ssize_t sock_recv_exact(int fd, void* buffer, size_t length);

}  // namespace ORVIK2
