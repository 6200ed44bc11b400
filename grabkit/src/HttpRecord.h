// One framed message of an answer: a whole response or the head of a long one,
// parsed and checked against the request it answers; or a piece of a long
// response's body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HttpResponseHead.h"
#include "MessageBlocks.h"

class HttpRecord {
 public:
  // Takes the framed message over.
  explicit HttpRecord(ACE_Message_Block* response) : response_(response) {}

  // 0 when the message is a response, or the head of one, that answers
  // `expected`; -1 (logged) otherwise.
  int convert_stream_to_httprecord(const grabkit::ExpectedResponse& expected);
  // The whole message is body: a piece of the long response whose head came
  // before.
  void take_as_body_piece();

  // True for the head alone of a response whose body follows in pieces.
  bool body_follows() const { return body_follows_; }
  int64_t content_length() const { return head_.content_length; }
  // The body bytes in this message.
  const char* body() const { return body_; }
  std::size_t body_size() const { return body_size_; }

 private:
  grabkit::BlockPtr response_;
  grabkit::HttpResponseHead head_;
  const char* body_ = nullptr;
  std::size_t body_size_ = 0;
  bool body_follows_ = false;
};
