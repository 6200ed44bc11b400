// The head of one HTTP response, parsed from the peer's bytes without trusting any
// of them: no ACE here, so that the parser can be fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace grabkit {

// A response head must end ("\r\n\r\n" included) within this many bytes.
constexpr std::size_t kMaxHeaderBytes = 8192;

struct HttpResponseHead {
  int version_minor = 0;         // HTTP/1.<version_minor>
  int status = 0;                // three-digit status code
  std::size_t header_size = 0;   // bytes up to and including "\r\n\r\n"
  int64_t content_length = -1;   // from the one Content-Length header
  bool has_content_range = false; // a well-formed "bytes first-last/complete"
  int64_t range_first = 0;
  int64_t range_last = 0;
  int64_t range_complete = -1;   // -1 for "*"
};

enum class HeadResult { kIncomplete, kComplete, kMalformed };

// "HTTP/1.x NNN" followed by the end of the line or a space and any reason text
// (the line without its "\r\n"): version and status into *head.
bool parse_status_line(std::string_view line, HttpResponseHead* head);

// Parses the response head at the start of data[0, size). kIncomplete while no
// "\r\n\r\n" is in and fewer than kMaxHeaderBytes are; kMalformed for a head that
// is too long, a status line that is not "HTTP/1.x NNN ...", or a Content-Length
// that is missing, not a plain decimal number or given twice with two values.
HeadResult parse_http_response_head(const char* data, std::size_t size, HttpResponseHead* head);

// What the outstanding request asked for.
struct ExpectedResponse {
  bool has_range;
  int64_t first;
  int64_t last;
  int64_t file_size;
};

// True when the head answers the request: "HTTP/1.1 206" with exactly the range
// asked for (and, when given, the file's size) and a body of its length, or 200
// with a body of the whole file's length for a request from byte 0 (a server
// that ignores Range), the file then being complete after this one answer.
bool response_answers_request(const HttpResponseHead& head, const ExpectedResponse& expected);

}  // namespace grabkit
