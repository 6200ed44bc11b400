// Where each response ends in the bytes received, without trusting any of them:
// no ACE here, so that the framing can be fuzzed on its own.
//
// A response whose body fits one chunk is one message, head and body. A longer
// body (a server that ignores Range sends the whole file) is framed apart from its
// head, in pieces of one chunk (the last one shorter), so that the receive buffer
// never holds more than a chunk of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HttpRequest.h"

namespace grabkit {

class ResponseFramer {
 public:
  enum class Kind {
    kNotYet,     // not all of the next message is in
    kWhole,      // a whole response: head and body
    kHead,       // the head of a response whose body follows in pieces
    kPiece,      // the next piece of that body
    kMalformed,  // a head that does not end within 8192 bytes or cannot be parsed
  };
  struct Frame {
    Kind kind = Kind::kNotYet;
    std::size_t size = 0;  // the message's bytes, from the start of the data
  };

  // piece_bytes: the chunk (tests use small ones).
  explicit ResponseFramer(std::size_t piece_bytes = kMaxChunkBytes) : piece_bytes_(piece_bytes) {}

  // The next message at the start of data[0, size); a message framed counts as
  // taken (the caller moves past its bytes).
  Frame next(const char* data, std::size_t size);
  // Forget a body half framed: the stream starts again.
  void reset() { body_left_ = 0; }
  // Bytes of the current body not framed yet.
  int64_t body_left() const { return body_left_; }

 private:
  std::size_t piece_bytes_;
  int64_t body_left_ = 0;
};

}  // namespace grabkit
