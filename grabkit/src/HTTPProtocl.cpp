#include "HTTPProtocl.h"

#include <ace/Message_Block.h>

#include "HttpRequest.h"
#include "HttpResponseHead.h"

int HTTPProtocl::frame(ACE_Message_Block* buffer, ACE_Message_Block** out) {
  *out = nullptr;
  const std::size_t unread = buffer->length();
  if (unread < 4) return 0;
  grabkit::HttpResponseHead head;
  switch (grabkit::parse_http_response_head(buffer->rd_ptr(), unread, &head)) {
    case grabkit::HeadResult::kIncomplete:
      return 0;
    case grabkit::HeadResult::kMalformed:
      return -1;
    case grabkit::HeadResult::kComplete:
      break;
  }
  if (head.content_length > grabkit::kMaxChunkBytes) return -1;
  const std::size_t total = head.header_size + static_cast<std::size_t>(head.content_length);
  if (unread < total) return 0;
  ACE_Message_Block* message = buffer->duplicate();
  if (message == nullptr) return -1;
  message->wr_ptr(message->rd_ptr() + total);
  buffer->rd_ptr(total);
  *out = message;
  return 1;
}

int HTTPProtocl::compose(ACE_Message_Block*) { return 0; }
