/*
 * Parses a framed answer's head and checks it against the outstanding request, then points body_
 * into the message block the record owns. A message that is a piece of a long answer's body is
 * instead taken whole as body.
 */
#include "HttpRecord.h"

#include <ace/Log_Msg.h>

#include <string>

#include "GrabkitLog.h"

int HttpRecord::convert_stream_to_httprecord(const grabkit::ExpectedResponse& expected) {
  const char* data = response_->rd_ptr();
  const std::size_t size = response_->length();
  const bool parsed = grabkit::parse_http_response_head(data, size, &head_) == grabkit::HeadResult::kComplete;
  // A head of 200 bytes announcing 1000 gives whole = 1200: a whole answer must be exactly that
  // long.
  const std::size_t whole = parsed ? head_.header_size + static_cast<std::size_t>(head_.content_length) : 0;
  // The framer cuts a long body off its head: a head alone announces a body.
  body_follows_ = parsed && size == head_.header_size && head_.content_length > 0;
  if (!parsed || (size != whole && !body_follows_)) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpRecord::convert_stream_to_httprecord> unframed answer\n"));
    return -1;
  }
  if (!grabkit::response_answers_request(head_, expected)) {
    // header_size - 2 drops the blank line's "\r\n", so the logged head ends after its last header
    // line.
    const std::string header(data, head_.header_size - 2);
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpRecord::convert_stream_to_httprecord> %s\n", header.c_str()));
    return -1;
  }
  body_ = data + head_.header_size;
  // A head alone carries no body bytes: they come in later pieces.
  body_size_ = body_follows_ ? 0 : static_cast<std::size_t>(head_.content_length);
  return 0;
}

void HttpRecord::take_as_body_piece() {
  body_ = response_->rd_ptr();
  body_size_ = response_->length();
}
