// Socks5Udp: UDP datagrams through a SOCKS5 proxy (UDP ASSOCIATE, RFC 1928).
// The association lasts while the control connection to the proxy is open.
// Only datagrams from the proxy's relay are taken. One thread at a time.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "ProxyTunnel.h"
#include "SysprimApi.h"

class SYSPRIM_API Socks5Udp {
 public:
  // Holds nothing; destroying the object closes nothing (CloseSocket does).
  Socks5Udp();
  Socks5Udp(const Socks5Udp&) = delete;
  Socks5Udp& operator=(const Socks5Udp&) = delete;

  // 1 when the association stands, else a code (nothing is kept open then).
  // An association already held is closed first.
  int UdpInit(const char* proxyHost, uint16_t proxyPort, const char* user, const char* password);
  // Sends `length` bytes to `to` (IPv4, `toLength` at least sizeof(sockaddr_in))
  // through the relay: the bytes sent, or a code.
  int SendTo(const char* data, int length, int flags, const sockaddr* to, int toLength);
  // The data of the next datagram from the relay, waiting at most 5 s for one: its
  // length, or a code. A datagram larger than `size` waits in the object
  // (UDP_BUFFER_TOO_SMALL) for a call with a buffer large enough. Where given,
  // `from` (16 bytes) gets the datagram's source and `fromLength` 16.
  int RecvFrom(char* buffer, int size, int flags, sockaddr* from, int* fromLength);
  // Closes the UDP socket and the control connection; 1.
  int CloseSocket();
  int GetUdpHandle() const;

 private:
  SYSPRIM_LOCAL int Associate(const char* proxyHost, uint16_t proxyPort, const char* user, const char* password);

  int m_control;
  int m_udp;
  sockaddr_in m_relay;
  bool m_needNewDatagram;
  char m_datagram[65535];
  int m_datagramLength;
};
