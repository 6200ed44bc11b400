// One framed response, parsed and checked against the request it answers.
#pragma once

#include "HttpResponseHead.h"
#include "MessageBlocks.h"

class HttpRecord {
 public:
  // Takes the framed response over.
  explicit HttpRecord(ACE_Message_Block* response) : response_(response) {}

  // 0 when the response parses and answers `expected`; -1 (logged) otherwise.
  int convert_stream_to_httprecord(const grabkit::ExpectedResponse& expected);

  const char* body() const { return body_; }
  int content_length() const { return static_cast<int>(head_.content_length); }

 private:
  grabkit::BlockPtr response_;
  grabkit::HttpResponseHead head_;
  const char* body_ = nullptr;
};
