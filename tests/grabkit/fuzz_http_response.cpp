// Responses straight from the peer: parsing a head, judging it against a request,
// and framing a stream of responses must hold for any bytes. The first byte sets
// the size of the framer's pieces (its chunk), the second how many bytes arrive at
// a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HttpResponseHead.h"
#include "ResponseFramer.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void judge(const char* text, std::size_t size) {
  grabkit::HttpResponseHead head;
  if (grabkit::parse_http_response_head(text, size, &head) != grabkit::HeadResult::kComplete) return;
  check(head.header_size <= size && head.header_size <= grabkit::kMaxHeaderBytes && head.content_length >= 0);
  const grabkit::ExpectedResponse asks[] = {
      {true, 0, 1023999, 2500000}, {true, 1024000, 2047999, 2500000}, {true, 0, 9, 10}, {false, 0, 0, 0}};
  for (const grabkit::ExpectedResponse& ask : asks) {
    if (!grabkit::response_answers_request(head, ask)) continue;
    if (head.status == 206) {
      check(ask.has_range && head.content_length == ask.last - ask.first + 1);
    } else {
      // The whole file, and only for a request from its first byte.
      check(head.status == 200 && head.content_length == ask.file_size);
      check(ask.has_range ? ask.first == 0 : ask.file_size == 0);
    }
  }
}

// Every message lies inside what has arrived; a head alone announces more than a
// chunk of body, which then comes in pieces of one chunk; nothing else is framed
// while a body is due.
void frame(const char* text, std::size_t size, std::size_t piece_bytes, std::size_t step) {
  using Kind = grabkit::ResponseFramer::Kind;
  grabkit::ResponseFramer framer(piece_bytes);
  std::string buffer;
  for (std::size_t at = 0; at < size; at += step) {
    buffer.append(text + at, std::min(step, size - at));
    for (;;) {
      const int64_t due = framer.body_left();
      const grabkit::ResponseFramer::Frame f = framer.next(buffer.data(), buffer.size());
      if (f.kind == Kind::kNotYet) {
        check(framer.body_left() == due);
        break;
      }
      if (f.kind == Kind::kMalformed) return;
      check(f.size > 0 && f.size <= buffer.size());
      grabkit::HttpResponseHead head;
      if (f.kind == Kind::kPiece) {
        check(due > 0 && static_cast<int64_t>(f.size) == std::min<int64_t>(due, static_cast<int64_t>(piece_bytes)));
        check(framer.body_left() == due - static_cast<int64_t>(f.size));
      } else {
        check(due == 0);
        check(grabkit::parse_http_response_head(buffer.data(), f.size, &head) == grabkit::HeadResult::kComplete);
        if (f.kind == Kind::kHead) {
          check(f.size == head.header_size && head.content_length > static_cast<int64_t>(piece_bytes));
          check(framer.body_left() == head.content_length);
        } else {
          check(f.kind == Kind::kWhole && head.content_length <= static_cast<int64_t>(piece_bytes));
          check(f.size == head.header_size + static_cast<std::size_t>(head.content_length));
        }
      }
      buffer.erase(0, f.size);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  judge(text, size);
  if (size >= 2) frame(text, size, 1 + data[0] % 64, 1 + data[1] % 16);
  return 0;
}
