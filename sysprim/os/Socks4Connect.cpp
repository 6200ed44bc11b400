/*
 * Opens a TCP connection through a SOCKS4 proxy. The request is built from the destination and
 * sent on a socket to the proxy, then the 8-byte answer is judged. The socket goes to the caller
 * only on a grant; every earlier exit closes it through TunnelSocket.
 */
#include <string.h>

#include <string>

#include "TunnelIo.h"
#include "sysprim/ProxyTunnel.h"

namespace {

constexpr size_t kMaxName = 255;
constexpr unsigned char kGranted = 90;

// The request, or an empty text when the destination does not qualify.
std::string Socks4Request(const char* host, uint16_t port) {
  const ORVIK2::HostText text = ORVIK2::ReadHostText(host);
  // Version 4, command 1, then the port with its high byte first: port 1080 (0x0438) gives 4, 1,
  // 0x04, 0x38.
  std::string request{4, 1, static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
  if (text.kind == ORVIK2::HostText::Address) {
    request.append(reinterpret_cast<const char*>(&text.address), 4);
    request += '\0';  // empty user id
  } else if (text.kind == ORVIK2::HostText::Name && strlen(host) <= kMaxName) {
    // SOCKS4a: the address 0.0.0.43 says that the name follows the user id.
    request.append({0, 0, 0, 43, 0});
    request.append(host);
    request += '\0';
  } else {
    request.clear();
  }
  return request;
}

}  // namespace

extern "C" int socks4_connect(const char* proxyHost, uint16_t proxyPort, const char* host, uint16_t port) {
  using namespace ORVIK2;
  TunnelSocket fd(tcp_connect_host(proxyHost, proxyPort));
  if (fd.Get() < 0) return fd.Release();
  const std::string request = Socks4Request(host, port);
  if (request.empty()) return SOCKS4_BAD_DESTINATION;
  if (sock_send_all(fd.Get(), request.data(), request.size()) < 0) return SOCKS4_REQUEST_NOT_SENT;
  unsigned char answer[8];
  if (sock_recv_exact(fd.Get(), answer, sizeof answer) < 0) return SOCKS4_ANSWER_SHORT;
  // Only a reply whose first byte is 0 and second is 90 counts; the bound address in the other six
  // bytes is not used.
  if (answer[0] != 0 || answer[1] != kGranted) return SOCKS4_NOT_GRANTED;
  return fd.Release();
}
