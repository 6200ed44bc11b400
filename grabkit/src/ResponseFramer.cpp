/*
 * Frames one message per call; body_left_ carries a long body's unframed bytes between calls, so
 * its pieces are handed out before any new head is parsed.
 */
#include "ResponseFramer.h"

#include <algorithm>

#include "HttpResponseHead.h"

namespace grabkit {

ResponseFramer::Frame ResponseFramer::next(const char* data, std::size_t size) {
  if (body_left_ > 0) {
    const int64_t piece = std::min(body_left_, static_cast<int64_t>(piece_bytes_));
    // A piece is framed only once all of its bytes are in.
    if (static_cast<int64_t>(size) < piece) return Frame{};
    body_left_ -= piece;
    return Frame{Kind::kPiece, static_cast<std::size_t>(piece)};
  }
  if (size < 4) return Frame{};
  HttpResponseHead head;
  switch (parse_http_response_head(data, size, &head)) {
    case HeadResult::kIncomplete:
      return Frame{};
    case HeadResult::kMalformed:
      return Frame{Kind::kMalformed, 0};
    case HeadResult::kComplete:
      break;
  }
  // Example with a 4-byte chunk: Content-Length 10 frames the head alone, then pieces of 4, 4 and
  // 2.
  if (head.content_length > static_cast<int64_t>(piece_bytes_)) {
    body_left_ = head.content_length;
    return Frame{Kind::kHead, head.header_size};
  }
  const std::size_t total = head.header_size + static_cast<std::size_t>(head.content_length);
  if (size < total) return Frame{};
  return Frame{Kind::kWhole, total};
}

}  // namespace grabkit
