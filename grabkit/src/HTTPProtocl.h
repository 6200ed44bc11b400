// The protocol class of the download connection: frames HTTP responses out of the
// receive buffer; requests need no header of their own.
#pragma once

class ACE_Message_Block;

class HTTPProtocl {
 public:
  // 1 when the buffer starts with a whole response (head and Content-Length
  // bytes of body): *out shares its bytes and the buffer's read pointer moves past
  // it. 0 when it is not all in yet. -1 for a head that does not end within 8192
  // bytes, cannot be parsed, or announces a body larger than one chunk.
  int frame(ACE_Message_Block* buffer, ACE_Message_Block** out);
  // 0: HTTP requests go out as they are.
  int compose(ACE_Message_Block* data);
};
