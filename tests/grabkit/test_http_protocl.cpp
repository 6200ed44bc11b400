// Framing responses out of the receive buffer, whichever way the bytes arrive.
#include "HTTPProtocl.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <string>

#include "MessageBlocks.h"

namespace {

struct Framed {
  int result;
  std::string message;
  std::size_t left;  // unread bytes after the frame
};

Framed frame(const std::string& bytes) {
  ACE_Message_Block buffer(bytes.size() + 1);
  buffer.copy(bytes.data(), bytes.size());
  HTTPProtocl protocol;
  ACE_Message_Block* raw = nullptr;
  const int result = protocol.frame(&buffer, &raw);
  grabkit::BlockPtr message(raw);
  return Framed{result, message ? std::string(message->rd_ptr(), message->length()) : std::string(),
                buffer.length()};
}

TEST(HttpProtocl, FramesAResponseOnlyOnceAllOfItIsIn) {
  const std::string response = "HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\nX: %s%n\r\n\r\nhello";
  for (std::size_t n = 0; n < response.size(); ++n) {
    const Framed f = frame(response.substr(0, n));
    EXPECT_EQ(f.result, 0) << n;
    EXPECT_EQ(f.left, n);
  }
  const Framed whole = frame(response + "HTTP/1.1");
  EXPECT_EQ(whole.result, 1);
  EXPECT_EQ(whole.message, response);
  EXPECT_EQ(whole.left, 8u);  // the next response's first bytes stay in the buffer
}

TEST(HttpProtocl, RefusesHeadsBeyondTheLimitsAndCutsLongBodiesOff) {
  EXPECT_EQ(frame("HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'x')).result, -1);
  EXPECT_EQ(frame("HTTP/1.1 200 OK\r\nServer: y\r\n\r\n").result, -1);
  EXPECT_EQ(frame("HTTP/1.1 206 Partial Content\r\nContent-Length: 1024000\r\n\r\n").result, 0);
  EXPECT_EQ(frame("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n").result, 1);
  // A body longer than a chunk: the head goes alone, the body's bytes stay.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1024001\r\n\r\n";
  const Framed cut = frame(head + "body");
  EXPECT_EQ(cut.result, 1);
  EXPECT_EQ(cut.message, head);
  EXPECT_EQ(cut.left, 4u);
}

}  // namespace
