/*
 * Builds and checks the messages of a SOCKS5 exchange, one function per message, each returning 1
 * or its own negative code. On a fresh proxy socket, socks5_open runs the greeting, the method
 * answer and, when a user name is given, the user/password pair, in that order. Callers then send
 * one request on the socket it returns and read its reply. Multi-byte fields are written and read
 * in network order.
 */
#include "Socks5Steps.h"

#include <string.h>

#include <string>

#include "TunnelIo.h"
#include "sysprim/ProxyTunnel.h"

namespace ORVIK2 {

namespace {

constexpr unsigned char kVersion = 5;
constexpr unsigned char kNoAuthentication = 0;
constexpr unsigned char kUserPassword = 2;
constexpr unsigned char kUserPasswordVersion = 1;
constexpr unsigned char kIPv4 = 1;
constexpr unsigned char kDomainName = 3;
constexpr size_t kMaxField = 255;

// The greeting offers exactly one method, and socks5_read_method accepts only that same one back,
// so both must be called with the same flag.
unsigned char Method(bool withCredentials) { return withCredentials ? kUserPassword : kNoAuthentication; }

void AppendPort(std::string& out, uint16_t port) {
  out += static_cast<char>(port >> 8);
  out += static_cast<char>(port & 0xff);
}

}  // namespace

int socks5_send_greeting(int fd, bool withCredentials) {
  const unsigned char offer[] = {kVersion, 1, Method(withCredentials)};
  return sock_send_all(fd, offer, sizeof offer) < 0 ? SOCKS5_GREETING_NOT_SENT : 1;
}

int socks5_read_method(int fd, bool withCredentials) {
  unsigned char answer[2];
  if (sock_recv_exact(fd, answer, sizeof answer) < 0) return SOCKS5_METHOD_SHORT;
  return answer[0] == kVersion && answer[1] == Method(withCredentials) ? 1 : SOCKS5_METHOD_REFUSED;
}

int socks5_send_auth(int fd, const char* user, const char* password) {
  // A null password is sent as a zero-length field; user must not be null, since its length is
  // taken with strlen.
  if (password == nullptr) password = "";
  const size_t userLength = strlen(user);
  const size_t passwordLength = strlen(password);
  // Each length goes into one byte, so 255 is the most either field can hold.
  if (userLength > kMaxField || passwordLength > kMaxField) return SOCKS5_CREDENTIALS_TOO_LONG;
  std::string request;
  request += static_cast<char>(kUserPasswordVersion);
  request += static_cast<char>(userLength);
  request.append(user, userLength);
  request += static_cast<char>(passwordLength);
  request.append(password, passwordLength);
  return sock_send_all(fd, request.data(), request.size()) < 0 ? SOCKS5_CREDENTIALS_NOT_SENT : 1;
}

int socks5_read_auth(int fd) {
  unsigned char answer[2];
  if (sock_recv_exact(fd, answer, sizeof answer) < 0) return SOCKS5_AUTH_SHORT;
  return answer[1] == 0 ? 1 : SOCKS5_AUTH_REFUSED;  // the version byte is not judged
}

int socks5_open(const char* proxyHost, uint16_t proxyPort, const char* user, const char* password) {
  TunnelSocket fd(tcp_connect_host(proxyHost, proxyPort));
  if (fd.Get() < 0) return fd.Release();
  const bool withCredentials = user != nullptr;
  int step = socks5_send_greeting(fd.Get(), withCredentials);
  if (step == 1) step = socks5_read_method(fd.Get(), withCredentials);
  if (step == 1 && withCredentials) {
    step = socks5_send_auth(fd.Get(), user, password);
    if (step == 1) step = socks5_read_auth(fd.Get());
  }
  return step == 1 ? fd.Release() : step;
}

int socks5_send_request(int fd, const char* host, uint16_t port, unsigned char command) {
  // Only CONNECT and UDP ASSOCIATE are built; any other command byte is refused before anything is
  // sent.
  if (command != SOCKS5_CONNECT && command != SOCKS5_UDP_ASSOCIATE) return SOCKS5_BAD_REQUEST;
  const HostText text = ReadHostText(host);
  // Version, command and the reserved zero byte; the address type and the address follow.
  std::string request{static_cast<char>(kVersion), static_cast<char>(command), 0};
  if (text.kind == HostText::Name) {
    const size_t length = strlen(host);
    if (length > kMaxField) return SOCKS5_BAD_REQUEST;
    request += static_cast<char>(kDomainName);
    request += static_cast<char>(length);
    request.append(host, length);
  } else if (text.kind == HostText::Address) {
    request += static_cast<char>(kIPv4);
    request.append(reinterpret_cast<const char*>(&text.address), 4);
  } else {
    return SOCKS5_BAD_REQUEST;
  }
  AppendPort(request, port);
  return sock_send_all(fd, request.data(), request.size()) < 0 ? SOCKS5_REQUEST_NOT_SENT : 1;
}

int socks5_read_reply(int fd, uint32_t* address, uint16_t* port) {
  unsigned char head[4];
  if (sock_recv_exact(fd, head, sizeof head) < 0) return SOCKS5_REPLY_SHORT;
  // Only a success reply with an IPv4 bound address is accepted, because the read below takes
  // exactly 4 address bytes and 2 port bytes; a reply carrying a name or an IPv6 address is
  // refused.
  if (head[0] != kVersion || head[1] != 0 || head[2] != 0 || head[3] != kIPv4) return SOCKS5_REPLY_REFUSED;
  unsigned char bound[6];
  if (sock_recv_exact(fd, bound, sizeof bound) < 0) return SOCKS5_REPLY_SHORT;
  // The bytes are copied as they arrived, so both outputs stay in network order.
  if (address != nullptr) memcpy(address, bound, 4);
  if (port != nullptr) memcpy(port, bound + 4, 2);
  return 1;
}

}  // namespace ORVIK2
