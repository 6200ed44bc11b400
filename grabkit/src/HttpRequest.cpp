/*
 * Builds the text of one ranged GET: a path from the server path and name with one slash at each
 * join, percent-encoded, and the range of the next piece of at most kMaxChunkBytes. Each step is
 * pure string work, so the same inputs always give the same bytes.
 */
#include "HttpRequest.h"

#include <utility>

namespace grabkit {
namespace {

// "/" + server_path + "/" + server_name with one slash at each join. The server path
// comes with its own ("/packs/1003/full/"), and a server that takes the path
// literally refuses "//packs/1003/full//name".
std::string request_path(const std::string& server_path, const std::string& server_name) {
  // For "/packs/1003/full/" first is 1 and the last non-slash is at 15, so 15 bytes
  // "packs/1003/full" are taken, then "/" and the name. An empty or all-slash server path skips
  // this and gives "/" + name.
  const std::size_t first = server_path.find_first_not_of('/');
  std::string path = "/";
  if (first != std::string::npos) {
    path.append(server_path, first, server_path.find_last_not_of('/') + 1 - first);
    path += '/';
  }
  const std::size_t name_start = server_name.find_first_not_of('/');
  if (name_start != std::string::npos) path.append(server_name, name_start, std::string::npos);
  return path;
}

}  // namespace

ChunkRange next_chunk_range(int file_size, int file_received) {
  // Size 2,500,000 with 2,048,000 in: remaining 452,000 is below the chunk size, so the range is
  // 2,048,000-2,499,999. A file of 0 bytes, or one already complete, gives span -1 and no range.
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
      // High nibble, then low: a space (0x20) becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

bool format_download_request(const char* server_path, const char* server_name,
                             const std::string& host, int port, const ChunkRange& range,
                             std::string* out) {
  const std::string path = request_path(server_path, server_name);
  // The raw path is checked here, the whole request after encoding below.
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
