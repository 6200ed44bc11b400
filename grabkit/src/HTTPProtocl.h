// The protocol class of the download connection: frames HTTP responses out of the
// receive buffer (ResponseFramer.h says how); requests need no header of their own.
#pragma once

#include "ResponseFramer.h"

class ACE_Message_Block;

class HTTPProtocl {
 public:
  // 1 when the buffer starts with the next message: a whole response (head and
  // Content-Length bytes of body), or, for a body longer than one chunk, the head
  // alone and then the body's pieces of one chunk each; *out shares its bytes and
  // the buffer's read pointer moves past it. 0 when it is not all in yet. -1 for
  // a head that does not end within 8192 bytes or cannot be parsed.
  int frame(ACE_Message_Block* buffer, ACE_Message_Block** out);
  // 0: HTTP requests go out as they are.
  int compose(ACE_Message_Block* data);
  // Forgets a body half framed.
  void reset() { framer_.reset(); }

 private:
  grabkit::ResponseFramer framer_;
};
