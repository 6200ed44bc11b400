// The download request: pure text building, so that tests compare bytes.
#pragma once

#include <cstddef>
#include <string>

namespace grabkit {

// A file is fetched in requests of at most this many bytes.
constexpr int kMaxChunkBytes = 1024000;
// Request texts (and the path inside them) must fit buffers of this size,
// terminating zero included.
constexpr std::size_t kRequestBufferBytes = 1024;

struct ChunkRange {
  bool has_range;  // false: a request without a Range line (a file of 0 bytes)
  int first;
  int last;
};

// The next request for a file of `file_size` bytes of which `file_received` are in.
ChunkRange next_chunk_range(int file_size, int file_received);

// Keeps 0-9, a-z, A-Z, '/' and '.'; every other byte becomes %XX (upper case).
std::string percent_encode(const std::string& raw);

// The GET request for "/server_path/server_name" with the given range: one slash at
// each join, whatever slashes the parts bring there ("/" + name for an empty server
// path). False, and *out untouched, when the path or the request would not fit
// kRequestBufferBytes.
bool format_download_request(const char* server_path, const char* server_name,
                             const std::string& host, int port, const ChunkRange& range,
                             std::string* out);

}  // namespace grabkit
