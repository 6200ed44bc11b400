/*
 * Sends and receives UDP datagrams through a SOCKS5 proxy's relay. UdpInit opens the control
 * connection with socks5_open, binds a local UDP socket, asks for a UDP association and connects
 * the socket to the relay the proxy names; the control socket stays open alongside. SendTo puts
 * the 10-byte SOCKS5 UDP header in front of each payload, and RecvFrom strips it. RecvFrom keeps a
 * datagram that did not fit until a large enough buffer is given. CloseSocket releases both
 * sockets and drops any kept datagram.
 */
#include "sysprim/Socks5Udp.h"

#include <poll.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "Socks5Steps.h"
#include "TunnelIo.h"

namespace {

constexpr int kHeaderLength = 10;  // reserved (2), fragment, address type, IPv4 address, port
// 65535 less the 10-byte header: at most 65525 payload bytes.
constexpr int kMaxData = 65535 - kHeaderLength;
constexpr unsigned char kIPv4 = 1;

}  // namespace

Socks5Udp::Socks5Udp() : m_control(-1), m_udp(-1), m_relay{}, m_needNewDatagram(true), m_datagramLength(0) {}

int Socks5Udp::UdpInit(const char* proxyHost, uint16_t proxyPort, const char* user, const char* password) {
  // Any earlier association is closed first, and a failed one is closed as well, so a failure
  // leaves neither socket open.
  CloseSocket();
  const int result = Associate(proxyHost, proxyPort, user, password);
  if (result != 1) CloseSocket();
  return result;
}

int Socks5Udp::Associate(const char* proxyHost, uint16_t proxyPort, const char* user, const char* password) {
  using namespace ORVIK2;
  m_control = socks5_open(proxyHost, proxyPort, user, password);
  if (m_control < 0) {
    const int code = m_control;
    m_control = -1;
    return code;
  }
  m_udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Bound to any address and a port the system picks; getsockname then reads that port back for
  // the request.
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t localLength = sizeof local;
  if (m_udp < 0 || bind(m_udp, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(m_udp, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
    return UDP_SOCKET_FAILED;
  }
  int step = socks5_send_request(m_control, "0.0.0.0", ntohs(local.sin_port), SOCKS5_UDP_ASSOCIATE);
  uint32_t relayAddress = 0;
  uint16_t relayPort = 0;
  if (step == 1) step = socks5_read_reply(m_control, &relayAddress, &relayPort);
  if (step != 1) return step;
  m_relay.sin_family = AF_INET;
  // The reply's port and address are already in network order and go into the relay address
  // unchanged.
  m_relay.sin_port = relayPort;
  m_relay.sin_addr.s_addr = relayAddress;
  if (relayAddress == htonl(INADDR_ANY)) {
    // The relay is on the proxy's own address.
    sockaddr_in proxy{};
    socklen_t proxyLength = sizeof proxy;
    if (getpeername(m_control, reinterpret_cast<sockaddr*>(&proxy), &proxyLength) != 0) return UDP_SOCKET_FAILED;
    m_relay.sin_addr = proxy.sin_addr;
  }
  // Connected to the relay, the socket takes datagrams from the relay alone.
  if (connect(m_udp, reinterpret_cast<const sockaddr*>(&m_relay), sizeof m_relay) != 0) return UDP_SOCKET_FAILED;
  return 1;
}

int Socks5Udp::SendTo(const char* data, int length, int flags, const sockaddr* to, int toLength) {
  if (length < 0 || length > kMaxData) return UDP_TOO_LONG;
  // Only an IPv4 destination can be written into the header, which holds four address bytes.
  if (to == nullptr || toLength < static_cast<int>(sizeof(sockaddr_in)) || to->sa_family != AF_INET) {
    return UDP_NOT_IPV4;
  }
  if (m_udp < 0 || ORVIK2::sock_wait(m_udp, POLLOUT) != 0) return UDP_SEND_FAILED;
  sockaddr_in destination;
  memcpy(&destination, to, sizeof destination);
  // Reserved bytes 0 and 0, fragment 0 and address type IPv4; the address and the port are copied
  // after them in network order.
  unsigned char header[kHeaderLength] = {0, 0, 0, kIPv4};
  memcpy(header + 4, &destination.sin_addr, 4);
  memcpy(header + 8, &destination.sin_port, 2);
  iovec parts[2] = {{header, sizeof header}, {const_cast<char*>(data), static_cast<size_t>(length)}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  const ssize_t sent = sendmsg(m_udp, &message, flags | MSG_NOSIGNAL);
  // The result counts payload bytes only: a send of 10 header bytes and 100 payload bytes returns
  // 100.
  return sent < kHeaderLength ? UDP_SEND_FAILED : static_cast<int>(sent - kHeaderLength);
}

int Socks5Udp::RecvFrom(char* buffer, int size, int flags, sockaddr* from, int* fromLength) {
  if (m_needNewDatagram) {
    if (m_udp < 0 || ORVIK2::sock_wait(m_udp, POLLIN) != 0) return UDP_RECEIVE_FAILED;
    const ssize_t got = recv(m_udp, m_datagram, sizeof m_datagram, flags);
    m_datagramLength = got < 0 ? 0 : static_cast<int>(got);
    if (got < kHeaderLength) return UDP_RECEIVE_FAILED;
    if (m_datagram[0] != 0 || m_datagram[1] != 0) return UDP_RESERVED_NOT_ZERO;
    if (m_datagram[2] != 0) return UDP_TOO_LONG;  // a fragment
    if (m_datagram[3] != kIPv4) return UDP_NOT_IPV4;
  }
  const int dataLength = m_datagramLength - kHeaderLength;
  // A datagram larger than the buffer is kept and m_needNewDatagram is cleared, so the next call
  // skips the receive and checks the same datagram against the new size.
  if (size < dataLength) {
    m_needNewDatagram = false;
    return UDP_BUFFER_TOO_SMALL;
  }
  m_needNewDatagram = true;
  if (from != nullptr) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    memcpy(&source.sin_addr, m_datagram + 4, 4);
    memcpy(&source.sin_port, m_datagram + 8, 2);
    memcpy(from, &source, sizeof source);
  }
  if (fromLength != nullptr) *fromLength = sizeof(sockaddr_in);
  if (dataLength > 0) memcpy(buffer, m_datagram + kHeaderLength, static_cast<size_t>(dataLength));
  return dataLength;
}

int Socks5Udp::CloseSocket() {
  if (m_udp >= 0) close(m_udp);
  if (m_control >= 0) close(m_control);
  m_udp = -1;
  m_control = -1;
  m_needNewDatagram = true;
  return 1;
}

int Socks5Udp::GetUdpHandle() const { return m_udp; }
