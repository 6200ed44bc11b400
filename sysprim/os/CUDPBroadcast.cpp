/*
 * Receives and sends UDP broadcasts on one port. Init binds a nonblocking broadcast socket to
 * every local address, and Start runs Run on the base thread. Run polls the socket, hands each
 * datagram to the callback with a terminating zero, and closes the socket when it leaves.
 * Broadcast sends on the same socket. m_socketLock guards the descriptor, so a send never meets a
 * concurrent close.
 */
#include "sysprim/CUDPBroadcast.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace ORVIK2 {

namespace {

constexpr int kReceiveBuffer = 65536;  // larger than any IPv4 UDP payload: room for the 0 byte
constexpr int kWaitMs = 1000;          // how soon the loop notices a Stop

// Flushes at once, so the message is out even if the process ends right after.
void Print(FILE* to, const char* format, int value) {
  fprintf(to, format, value);
  fflush(to);
}

}  // namespace

CUDPBroadcast::CUDPBroadcast() : m_port(0), m_callback(nullptr), m_user(nullptr), m_socket(-1) {}

CUDPBroadcast::~CUDPBroadcast() {
  // The loop reads this object's members: it ends before they go.
  CThread::Stop(-1);
  // Run's Closer has usually closed the socket already; a second CloseSock finds -1 and does
  // nothing.
  CloseSock();
}

// Returns -1 when CreateSock fails for any reason, its -2 included, else 0.
int CUDPBroadcast::Init(unsigned int port, UDPRecvCallback callback, void* user) {
  m_port = port;
  m_callback = callback;
  m_user = user;
  // The POSIX socket interface needs no start-up.
  CloseSock();
  // Built outside the lock and only then published, so Broadcast and Run see either -1 or a ready
  // descriptor.
  const int fd = CreateSock();
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> lock(m_socketLock);
  m_socket = fd;
  return 0;
}

int CUDPBroadcast::CreateSock() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Print(stderr, "Create socket failed[%d]\n", fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  // Nonblocking, so a recv after poll that finds nothing fails with EAGAIN rather than blocking
  // the loop past a Stop.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  // A failure here is only reported: the socket still receives, though sends to the broadcast
  // address may be refused.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    Print(stdout, "set socket broadcast error[%d]\n", errno);
  }
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) Print(stdout, "errno:%d\n", errno);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // The port is cut to 16 bits: 70000 becomes 4464.
  local.sin_port = htons(static_cast<uint16_t>(m_port));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Print(stderr, "bind socket failed[%d]\n", errno);
    close(fd);
    return -2;
  }
  return fd;
}

void CUDPBroadcast::CloseSock() {
  std::lock_guard<std::mutex> lock(m_socketLock);
  if (m_socket >= 0) close(m_socket);
  m_socket = -1;
}

void CUDPBroadcast::Start() { CThread::Start(); }

int CUDPBroadcast::Broadcast(const char* data, int length) {
  if (length < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(m_port));
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  // Held across sendto, so CloseSock cannot close the descriptor during the send.
  std::lock_guard<std::mutex> lock(m_socketLock);
  if (m_socket < 0) return -1;
  const ssize_t sent = sendto(m_socket, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

// Stops the thread before delete this, since the loop reads members; the object must come from
// new.
void CUDPBroadcast::Destroy() {
  Stop(-1);
  delete this;
}

int32_t CUDPBroadcast::Run() {
  int fd;
  {
    std::lock_guard<std::mutex> lock(m_socketLock);
    fd = m_socket;
  }
  // Without Init, or after an earlier Run closed the socket, Run reports and returns -1 at once.
  if (fd < 0) {
    fputs("UDP广播套接字初始化失败!\n", stdout);
    fflush(stdout);
    return -1;
  }
  // Closes the socket on every way out, also while a cancelled thread unwinds.
  struct Closer {
    CUDPBroadcast* self;
    ~Closer() { self->CloseSock(); }
  } closer{this};
  const std::unique_ptr<char[]> buffer(new char[kReceiveBuffer]);
  while (!IsTerminated()) {
    pollfd watched{fd, POLLIN, 0};
    // With no traffic, a Stop is noticed within about one second; poll errors just go round again.
    if (poll(&watched, 1, kWaitMs) <= 0) continue;
    // At most 65535 bytes are read, so buffer[got] stays inside the buffer.
    const ssize_t got = recv(fd, buffer.get(), kReceiveBuffer - 1, 0);
    if (got < 0) {
      // EAGAIN, EWOULDBLOCK and EINTR are expected on a nonblocking socket and are retried
      // silently.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Print(stdout, "接收udp数据出错[%d]\n", errno);
      continue;
    }
    buffer[got] = '\0';
    // The length excludes the added zero, so a datagram with zero bytes inside still reaches the
    // callback whole.
    if (m_callback != nullptr) m_callback(m_user, buffer.get(), static_cast<int>(got));
  }
  return 0;
}

}  // namespace ORVIK2
