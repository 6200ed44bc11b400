/*
 * Opens a tunnel through an HTTP proxy. It connects to the proxy and sends a CONNECT request for
 * host:port, with Basic credentials when a user is given. It then reads the answer exactly to its
 * blank line and hands out the connected descriptor on a 2xx status. Every other outcome gives one
 * of the HTTP_ codes.
 */
#include <string.h>

#include <string>

#include "Base64.h"
#include "HttpAnswer.h"
#include "TunnelIo.h"
#include "sysprim/ProxyTunnel.h"

namespace {

// The longest user name or password accepted, in bytes.
constexpr size_t kMaxCredential = 255;

// A CR or LF would end a header line early.
bool HasLineBreak(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

std::string BasicCredential(const char* user, const char* password) {
  const std::string pair = std::string(user) + ":" + password;
  // Base64 turns each 3 bytes, the last group padded, into 4 characters, plus room for a
  // terminator: 5 bytes of pair give 4*((5+2)/3)+1 = 9. The string is then cut to the length
  // base64_encode returns.
  std::string encoded(4 * ((pair.size() + 2) / 3) + 1, '\0');
  encoded.resize(ORVIK2::base64_encode(&encoded[0], reinterpret_cast<const unsigned char*>(pair.data()), pair.size()));
  return encoded;
}

std::string ConnectRequest(const char* host, uint16_t port, const std::string& credential) {
  const std::string target = std::string(host) + ":" + std::to_string(port);
  std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nAccept: */*\r\n";
  if (!credential.empty()) request += "Proxy-Authorization: Basic " + credential + "\r\n";
  request += "Proxy-Connection: Keep-Alive\r\n\r\n";
  return request;
}

// Reads the answer header and not one byte more.
bool ReadAnswerHeader(int fd, std::string* answer) {
  // want is at most 4, so piece always fits it; the loop ends once the header is complete or 1024
  // bytes came.
  while (const size_t want = ORVIK2::AnswerBytesWanted(*answer)) {
    char piece[ORVIK2::kHeaderEndLength];
    // Reading only what may still belong to the header leaves the tunnel's first bytes on the
    // socket.
    if (ORVIK2::sock_recv_exact(fd, piece, want) < 0) return false;
    answer->append(piece, want);
  }
  return ORVIK2::AnswerHeaderComplete(*answer);
}

}  // namespace

extern "C" int http_connect(const char* proxyHost, uint16_t proxyPort, const char* host, uint16_t port,
                            const char* user, const char* password) {
  using namespace ORVIK2;
  TunnelSocket fd(tcp_connect_host(proxyHost, proxyPort));
  // A failed connect returns its own result as it came.
  if (fd.Get() < 0) return fd.Release();
  std::string credential;
  if (user != nullptr) {
    if (password == nullptr) password = "";
    // Over-long credentials are refused before anything is sent.
    if (strlen(user) > kMaxCredential || strlen(password) > kMaxCredential || HasLineBreak(user)) {
      return HTTP_CREDENTIALS_REFUSED;
    }
    credential = BasicCredential(user, password);
  }
  // A line break in the host would let it write header lines of its own.
  if (host == nullptr || HasLineBreak(host)) return HTTP_REQUEST_NOT_SENT;
  const std::string request = ConnectRequest(host, port, credential);
  if (sock_send_all(fd.Get(), request.data(), request.size()) < 0) return HTTP_REQUEST_NOT_SENT;
  std::string answer;
  if (!ReadAnswerHeader(fd.Get(), &answer)) return HTTP_ANSWER_NOT_RECEIVED;
  // Any other status returns a code without handing out the descriptor.
  return AnswerStatusIs2xx(answer) ? fd.Release() : HTTP_STATUS_NOT_2XX;
}
