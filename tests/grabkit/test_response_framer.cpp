// Where each response ends in the bytes received: whole responses, and long bodies
// cut off their heads into pieces of one chunk, whichever way the bytes arrive.
#include "ResponseFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using grabkit::ResponseFramer;
using Kind = ResponseFramer::Kind;

std::string kind_name(Kind kind) {
  switch (kind) {
    case Kind::kNotYet: return "not yet";
    case Kind::kWhole: return "whole";
    case Kind::kHead: return "head";
    case Kind::kPiece: return "piece";
    case Kind::kMalformed: return "malformed";
  }
  return "?";
}

// Feeds `stream` `step` bytes at a time and frames whatever is in after each
// step: every message as "kind:text".
std::vector<std::string> frames(const std::string& stream, std::size_t step, std::size_t piece_bytes) {
  ResponseFramer framer(piece_bytes);
  std::vector<std::string> out;
  std::string buffer;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    buffer += stream.substr(at, step);
    for (;;) {
      const ResponseFramer::Frame f = framer.next(buffer.data(), buffer.size());
      if (f.kind == Kind::kNotYet) break;
      out.push_back(kind_name(f.kind) + ":" + buffer.substr(0, f.size));
      if (f.kind == Kind::kMalformed) return out;
      buffer.erase(0, f.size);
    }
  }
  return out;
}

const std::string kLongHead = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
const std::string kShort = "HTTP/1.1 206 Partial Content\r\nContent-Length: 4\r\n\r\nfour";

TEST(ResponseFramer, CutsALongBodyOffItsHeadIntoPiecesThenFramesWholeResponsesAgain) {
  const std::string stream = kLongHead + "0123456789" + kShort;
  const std::vector<std::string> expected = {"head:" + kLongHead, "piece:0123", "piece:4567", "piece:89",
                                             "whole:" + kShort};
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    EXPECT_EQ(frames(stream, step, 4), expected) << step << " bytes at a time";
  }
}

TEST(ResponseFramer, OnlyABodyLongerThanAChunkIsCut) {
  EXPECT_EQ(frames(kShort, 1, 4), std::vector<std::string>{"whole:" + kShort});
  const std::string five = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfive!";
  EXPECT_EQ(frames(five, 1, 4), (std::vector<std::string>{"head:" + five.substr(0, five.size() - 5), "piece:five",
                                                          "piece:!"}));
  // The chunk of the download: 1024000 bytes of body in one message, one more cut.
  ResponseFramer framer;
  const std::string chunk = "HTTP/1.1 206 Partial Content\r\nContent-Length: 1024000\r\n\r\n";
  EXPECT_EQ(framer.next(chunk.data(), chunk.size()).kind, Kind::kNotYet);
  const std::string longer = "HTTP/1.1 200 OK\r\nContent-Length: 1024001\r\n\r\n";
  const ResponseFramer::Frame head = framer.next(longer.data(), longer.size());
  EXPECT_EQ(head.kind, Kind::kHead);
  EXPECT_EQ(head.size, longer.size());
  EXPECT_EQ(framer.body_left(), 1024001);
}

TEST(ResponseFramer, HeadsThatCannotBeFramedAndAFreshStart) {
  EXPECT_EQ(frames("HTTP/1.1 200 OK\r\nServer: y\r\n\r\n", 1, 4).back(), "malformed:");
  EXPECT_EQ(frames("HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'x'), 100, 4).back(), "malformed:");
  // Bytes of a body that happen to look like a head are body all the same.
  EXPECT_EQ(frames(kLongHead + kShort.substr(0, 10), 1, 4),
            (std::vector<std::string>{"head:" + kLongHead, "piece:HTTP", "piece:/1.1", "piece: 2"}));

  ResponseFramer framer(4);
  ASSERT_EQ(framer.next(kLongHead.data(), kLongHead.size()).kind, Kind::kHead);
  framer.reset();
  EXPECT_EQ(framer.body_left(), 0);
  EXPECT_EQ(framer.next(kShort.data(), kShort.size()).kind, Kind::kWhole);
}

}  // namespace
