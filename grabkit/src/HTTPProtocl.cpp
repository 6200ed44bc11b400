/*
 * Turns the framer's verdict into the protocol's result, splitting each complete message off as a
 * duplicate block.
 */
#include "HTTPProtocl.h"

#include <ace/Message_Block.h>

int HTTPProtocl::frame(ACE_Message_Block* buffer, ACE_Message_Block** out) {
  *out = nullptr;
  const grabkit::ResponseFramer::Frame next = framer_.next(buffer->rd_ptr(), buffer->length());
  if (next.kind == grabkit::ResponseFramer::Kind::kMalformed) return -1;
  if (next.kind == grabkit::ResponseFramer::Kind::kNotYet) return 0;
  ACE_Message_Block* message = buffer->duplicate();
  if (message == nullptr) return -1;
  // The duplicate shares the bytes but ends at the frame; the buffer keeps whatever follows it.
  message->wr_ptr(message->rd_ptr() + next.size);
  buffer->rd_ptr(next.size);
  *out = message;
  return 1;
}

int HTTPProtocl::compose(ACE_Message_Block*) { return 0; }
