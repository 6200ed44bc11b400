/*
 * Parses a response head from the peer's bytes within a kMaxHeaderBytes window: the status line,
 * then each header line, keeping only Content-Length and Content-Range. A second function checks
 * the parsed head against what the request asked for. The caller's head is written only when the
 * whole head parses, and numbers are capped so no arithmetic on them overflows.
 */
#include "HttpResponseHead.h"

#include <cstring>
#include <string_view>

namespace grabkit {
namespace {

// With v at most 2^40, v * 10 + 9 stays far below the int64 maximum, so checking after each digit
// is enough to stop any overflow.
constexpr int64_t kMaxNumber = int64_t{1} << 40;  // far beyond any 32-bit size

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A whole, non-empty run of digits; false on anything else or on overflow.
bool parse_number(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
    if (v > kMaxNumber) return false;
  }
  *out = v;
  return true;
}

}  // namespace

bool parse_status_line(std::string_view line, HttpResponseHead* head) {
  // "HTTP/1.1 200" is the shortest accepted line, 12 bytes; byte 8 must be the space after the
  // version digit.
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !is_digit(line[7]) || line[8] != ' ') {
    return false;
  }
  if (!is_digit(line[9]) || !is_digit(line[10]) || !is_digit(line[11])) return false;
  // A fourth digit, as in "HTTP/1.1 2000", is refused: after the code only the end of the line or
  // a space may follow.
  if (line.size() > 12 && line[12] != ' ') return false;
  head->version_minor = line[7] - '0';
  head->status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  return true;
}

namespace {

// "bytes first-last/complete" or "bytes first-last/*".
bool parse_content_range(std::string_view v, HttpResponseHead* head) {
  if (v.size() < 6 || !equals_ignoring_case(v.substr(0, 6), "bytes ")) return false;
  v = trim(v.substr(6));
  const std::size_t dash = v.find('-');
  const std::size_t slash = v.find('/');
  // A slash before the dash, as in "bytes 5/10-20", is refused.
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  int64_t first = 0, last = 0, complete = -1;
  if (!parse_number(v.substr(0, dash), &first)) return false;
  if (!parse_number(v.substr(dash + 1, slash - dash - 1), &last)) return false;
  const std::string_view total = v.substr(slash + 1);
  if (total != "*" && !parse_number(total, &complete)) return false;
  if (last < first) return false;
  head->has_content_range = true;
  head->range_first = first;
  head->range_last = last;
  head->range_complete = complete;
  return true;
}

}  // namespace

HeadResult parse_http_response_head(const char* data, std::size_t size, HttpResponseHead* head) {
  // Only the first kMaxHeaderBytes bytes are searched: no terminator there means malformed once
  // that many are in, and incomplete while fewer are, so the caller waits for more.
  const std::size_t window = size < kMaxHeaderBytes ? size : kMaxHeaderBytes;
  const std::string_view text(data, window);
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    return size >= kMaxHeaderBytes ? HeadResult::kMalformed : HeadResult::kIncomplete;
  }
  HttpResponseHead parsed;
  parsed.header_size = end + 4;

  // Keeping the last line's "\r\n" means every line in the loop ends with one, so eol always finds
  // it.
  std::string_view rest = text.substr(0, end + 2);  // every line with its "\r\n"
  bool first_line = true;
  while (!rest.empty()) {
    const std::size_t eol = rest.find("\r\n");
    const std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    if (first_line) {
      if (!parse_status_line(line, &parsed)) return HeadResult::kMalformed;
      first_line = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    // Lines without a colon are skipped rather than refused.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (equals_ignoring_case(name, "Content-Length")) {
      int64_t length = 0;
      if (!parse_number(value, &length)) return HeadResult::kMalformed;
      // A repeated Content-Length is accepted only with the same value.
      if (parsed.content_length >= 0 && parsed.content_length != length) return HeadResult::kMalformed;
      parsed.content_length = length;
    } else if (equals_ignoring_case(name, "Content-Range")) {
      // A malformed Content-Range is not an error here; it clears the flag, and a 206 then fails
      // response_answers_request.
      if (!parse_content_range(value, &parsed)) parsed.has_content_range = false;
    }
  }
  // A head without Content-Length cannot be framed, so it is refused.
  if (parsed.content_length < 0) return HeadResult::kMalformed;
  *head = parsed;
  return HeadResult::kComplete;
}

bool response_answers_request(const HttpResponseHead& head, const ExpectedResponse& expected) {
  if (head.status == 206) {
    if (head.version_minor != 1 || !expected.has_range || !head.has_content_range) return false;
    if (head.range_first != expected.first || head.range_last != expected.last) return false;
    if (head.range_complete >= 0 && head.range_complete != expected.file_size) return false;
    return head.content_length == expected.last - expected.first + 1;
  }
  if (head.status == 200) {
    // A 200 is taken only for a request from byte 0 (or an unranged one for a 0-byte file), with a
    // body the whole file's size.
    const bool from_start = expected.has_range ? expected.first == 0 : expected.file_size == 0;
    return from_start && head.content_length == expected.file_size;
  }
  return false;
}

}  // namespace grabkit
