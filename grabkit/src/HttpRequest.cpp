#include "HttpRequest.h"

#include <utility>

namespace grabkit {

ChunkRange next_chunk_range(int file_size, int file_received) {
  const int remaining = file_size - file_received;
  const int span = remaining < kMaxChunkBytes ? remaining - 1 : kMaxChunkBytes - 1;
  if (span < 0) return ChunkRange{false, 0, 0};
  return ChunkRange{true, file_received, file_received + span};
}

std::string percent_encode(const std::string& raw) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size() * 3);
  for (unsigned char c : raw) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '/' || c == '.';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

bool format_download_request(const char* server_path, const char* server_name,
                             const std::string& host, int port, const ChunkRange& range,
                             std::string* out) {
  std::string path = "/";
  path += server_path;
  path += '/';
  path += server_name;
  if (path.size() >= kRequestBufferBytes) return false;
  const std::string encoded = percent_encode(path);

  std::string text = "GET " + encoded +
                     " HTTP/1.1\r\n"
                     "Accept-Language: zh-CN\r\n"
                     "Accept: text/html, application/xhtml+xml, */* \r\n"
                     "Host: " +
                     host + ':' + std::to_string(port) +
                     "\r\n"
                     "Accept-Encoding: \r\n"
                     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0; "
                     "BOIE9;ENUSMSCOM)\r\n"
                     "Connection: Keep-Alive\r\n";
  if (range.has_range) {
    text += "Range: bytes=" + std::to_string(range.first) + '-' + std::to_string(range.last) + "\r\n";
  }
  text += "\r\n";
  if (text.size() >= kRequestBufferBytes) return false;
  *out = std::move(text);
  return true;
}

}  // namespace grabkit
