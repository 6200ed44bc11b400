#include <string.h>

#include <string>

#include "Base64.h"
#include "TunnelIo.h"
#include "sysprim/ProxyTunnel.h"

namespace {

constexpr size_t kMaxCredential = 255;
constexpr size_t kMaxAnswerHeader = 1024;
constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr size_t kHeaderEndLength = sizeof kHeaderEnd - 1;

bool HasLineBreak(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

std::string BasicCredential(const char* user, const char* password) {
  const std::string pair = std::string(user) + ":" + password;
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

// How many bytes of the header end the answer already ends with.
size_t HeaderEndBegun(const std::string& answer) {
  for (size_t matched = kHeaderEndLength - 1; matched > 0; --matched) {
    if (answer.size() >= matched && answer.compare(answer.size() - matched, matched, kHeaderEnd, matched) == 0) {
      return matched;
    }
  }
  return 0;
}

// Reads the answer header and not one byte more: what follows belongs to the
// tunnel. No read asks for more bytes than the shortest way to the header end.
bool ReadAnswerHeader(int fd, std::string* answer) {
  while (answer->size() < kHeaderEndLength ||
         answer->compare(answer->size() - kHeaderEndLength, kHeaderEndLength, kHeaderEnd) != 0) {
    if (answer->size() >= kMaxAnswerHeader) return false;
    char piece[kHeaderEndLength];
    size_t want = kHeaderEndLength - HeaderEndBegun(*answer);
    if (want > kMaxAnswerHeader - answer->size()) want = kMaxAnswerHeader - answer->size();
    if (ORVIK2::sock_recv_exact(fd, piece, want) < 0) return false;
    answer->append(piece, want);
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/d.d 2xx" followed by a blank or the end of the line.
bool StatusIs2xx(const std::string& answer) {
  const char* line = answer.c_str();
  return strncmp(line, "HTTP/", 5) == 0 && IsDigit(line[5]) && line[6] == '.' && IsDigit(line[7]) &&
         line[8] == ' ' && line[9] == '2' && IsDigit(line[10]) && IsDigit(line[11]) &&
         (line[12] == ' ' || line[12] == '\r');
}

}  // namespace

extern "C" int http_connect(const char* proxyHost, uint16_t proxyPort, const char* host, uint16_t port,
                            const char* user, const char* password) {
  using namespace ORVIK2;
  TunnelSocket fd(tcp_connect_host(proxyHost, proxyPort));
  if (fd.Get() < 0) return fd.Release();
  std::string credential;
  if (user != nullptr) {
    if (password == nullptr) password = "";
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
  return StatusIs2xx(answer) ? fd.Release() : HTTP_STATUS_NOT_2XX;
}
