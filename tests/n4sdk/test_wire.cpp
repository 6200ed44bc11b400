// The wire format byte for byte, and the decoders' refusals of what a peer may send.
#include <gtest/gtest.h>

#include <string>

#include "FrameReader.h"
#include "Frames.h"
#include "MessageCodec.h"
#include "TableCodec.h"
#include "Wire.h"

using namespace n4sdk;

namespace {

// Narrows each int to a char, so the tests can spell frames byte by byte and 0xff lands as the
// single byte 0xff.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Each frame is a 4-byte big-endian length, a type byte and the payload, and the length counts the
// type byte too: message("ab") has length 3. welcome(-2) writes the 2-byte version 0,1 and then
// the count in two's complement, ff ff ff fe.
TEST(Frames, ControlFramesHaveTheirDocumentedBytes) {
  EXPECT_EQ(frames::hello(), bytes({0, 0, 0, 7, 0x01, 'N', '4', 'S', 'D', 0, 1}));
  EXPECT_EQ(frames::welcome(-2), bytes({0, 0, 0, 7, 0x02, 0, 1, 0xff, 0xff, 0xff, 0xfe}));
  // 258 is 0x0102, so the four payload bytes are 0,0,1,2.
  EXPECT_EQ(frames::status(258), bytes({0, 0, 0, 5, 0x03, 0, 0, 1, 2}));
  EXPECT_EQ(frames::ping(7), bytes({0, 0, 0, 5, 0x04, 0, 0, 0, 7}));
  EXPECT_EQ(frames::pong(7), bytes({0, 0, 0, 5, 0x05, 0, 0, 0, 7}));
  EXPECT_EQ(frames::message("ab"), bytes({0, 0, 0, 3, 0x10, 'a', 'b'}));
  // A payload one byte over wire::kMaxPayload gets an empty string instead of a frame, so a
  // refusal is seen as emptiness.
  EXPECT_EQ(frames::message(std::string(wire::kMaxPayload + 1, 'x')), "");
}

// The reader must buffer partial headers and payloads across feeds, and it must give the same
// three frames whether the stream comes in 1-byte pieces, 3-byte pieces or all at once.
TEST(FrameReader, CutsAStreamFedInAnyPieces) {
  const std::string stream = frames::hello() + frames::message("payload") + frames::ping(1);
  for (size_t piece : {size_t{1}, size_t{3}, stream.size()}) {
    SCOPED_TRACE(piece);
    FrameReader reader;
    std::vector<std::pair<int, std::string>> seen;
    // substr stops at the end of the stream, so the last piece may be shorter than `piece`.
    for (size_t at = 0; at < stream.size(); at += piece) {
      reader.feed(std::string_view(stream).substr(at, piece));
      // Frames are drained after every feed, because one piece may complete no frame, one frame or
      // several.
      Frame frame;
      while (reader.next(&frame) == FrameReader::Result::kFrame) seen.emplace_back(frame.type, frame.payload);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, wire::kHello);
    EXPECT_EQ(seen[1].second, "payload");
    EXPECT_EQ(seen[2].first, wire::kPing);
    // Nothing is left buffered after the last frame, so no bytes carry over.
    EXPECT_EQ(reader.buffered(), 0u);
  }
}

// A bad header is refused as soon as its 5 header bytes are in, without waiting for the payload it
// announces; a short header or a cut payload only asks for more. A one-byte message frame carries
// just its type and is valid.
TEST(FrameReader, RefusesBadHeadersBeforeWaitingForTheirPayload) {
  const struct {
    const char* name;
    std::string bytes;
    FrameReader::Result expected;
  } cases[] = {
      {"empty", "", FrameReader::Result::kNeedMore},
      {"half a length", bytes({0, 0}), FrameReader::Result::kNeedMore},
      {"length only", bytes({0, 0, 0, 5}), FrameReader::Result::kNeedMore},
      {"truncated payload", bytes({0, 0, 0, 5, 0x04, 0, 0}), FrameReader::Result::kNeedMore},
      {"zero length", bytes({0, 0, 0, 0, 0x10}), FrameReader::Result::kMalformed},
      {"over the cap", bytes({0x01, 0, 0, 2, 0x10}), FrameReader::Result::kMalformed},
      {"largest length", bytes({0xff, 0xff, 0xff, 0xff}), FrameReader::Result::kMalformed},
      {"unknown type", bytes({0, 0, 0, 1, 0x7e}), FrameReader::Result::kMalformed},
      {"ping too short", bytes({0, 0, 0, 4, 0x04, 0, 0, 0}), FrameReader::Result::kMalformed},
      {"status too long", bytes({0, 0, 0, 6, 0x03, 0, 0, 0, 0, 0}), FrameReader::Result::kMalformed},
      {"hello too short", bytes({0, 0, 0, 2, 0x01, 'N'}), FrameReader::Result::kMalformed},
      {"empty message", bytes({0, 0, 0, 1, 0x10}), FrameReader::Result::kFrame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameReader reader;
    reader.feed(c.bytes);
    Frame frame;
    EXPECT_EQ(reader.next(&frame), c.expected);
    // Only refused cases are fed more: the reader does not resync on a later well-formed frame.
    if (c.expected == FrameReader::Result::kMalformed) {
      reader.feed(frames::ping(1));  // a malformed stream stays malformed
      EXPECT_EQ(reader.next(&frame), FrameReader::Result::kMalformed);
    }
  }
}

// Hello needs the exact marker bytes and version 0,1. Welcome has a 2-byte version and then a
// 4-byte big-endian signed count. A sequence is four big-endian bytes, so 0,0,1,0 reads as 256.
TEST(Frames, ControlPayloadsAreReadStrictly) {
  int32_t online = 0;
  uint32_t sequence = 0;
  EXPECT_TRUE(frames::readHello(bytes({'N', '4', 'S', 'D', 0, 1})));
  EXPECT_FALSE(frames::readHello(bytes({'N', '4', 'S', 'X', 0, 1})));
  EXPECT_FALSE(frames::readHello(bytes({'N', '4', 'S', 'D', 0, 2})));
  EXPECT_TRUE(frames::readWelcome(bytes({0, 1, 0, 0, 0, 9}), &online));
  EXPECT_EQ(online, 9);
  EXPECT_FALSE(frames::readWelcome(bytes({0, 2, 0, 0, 0, 9}), &online));
  EXPECT_TRUE(frames::readSequence(bytes({0, 0, 1, 0}), &sequence));
  EXPECT_EQ(sequence, 256u);
}

// Layout: a version byte 1, a 4-byte kind, then per item a 2-byte tag, a type byte, a 4-byte
// length and the value. Here kind 2 gives 0,0,0,2. The int item is tag 0,5, type 1, length 4 and
// value 0,0,0,8. The raw item is tag 0,8, type 3, length 2 and its two bytes.
TEST(MessageCodec, EncodesTheDocumentedLayoutAndReadsItBack) {
  WireMessage message;
  message.kind = 2;
  WireItem id;
  id.tag = 5;
  id.type = wire::kItemInt;
  id.number = 8;
  WireItem body;
  body.tag = 8;
  body.type = wire::kItemRaw;
  body.bytes = "\xC4\xE3";
  message.items = {id, body};
  const std::string encoded = encodeMessage(message);
  EXPECT_EQ(encoded, bytes({1, 0, 0, 0, 2, 0, 5, 1, 0, 0, 0, 4, 0, 0, 0, 8, 0, 8, 3, 0, 0, 0, 2, 0xC4, 0xE3}));
  WireMessage decoded;
  ASSERT_TRUE(decodeMessage(encoded, &decoded));
  EXPECT_EQ(decoded.kind, 2);
  ASSERT_EQ(decoded.items.size(), 2u);
  EXPECT_EQ(decoded.items[0].number, 8);
  EXPECT_EQ(decoded.items[1].bytes, "\xC4\xE3");
}

// Refused: a cut header or item, a version other than 1, a length running past the end even at
// 0xffffffff, an int whose length is not 4, item type 9, and a tag given twice.
TEST(MessageCodec, RefusesMalformedMessages) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header cut", bytes({1, 0, 0})},
      {"other version", bytes({2, 0, 0, 0, 0})},
      {"item header cut", bytes({1, 0, 0, 0, 0, 0, 5, 1, 0})},
      {"value past the end", bytes({1, 0, 0, 0, 0, 0, 8, 3, 0, 0, 0, 9, 'a'})},
      {"huge length", bytes({1, 0, 0, 0, 0, 0, 8, 3, 0xff, 0xff, 0xff, 0xff})},
      {"int of 3 bytes", bytes({1, 0, 0, 0, 0, 0, 5, 1, 0, 0, 0, 3, 0, 0, 8})},
      {"unknown item type", bytes({1, 0, 0, 0, 0, 0, 5, 9, 0, 0, 0, 0})},
      {"repeated tag", bytes({1, 0, 0, 0, 0, 0, 8, 3, 0, 0, 0, 0, 0, 8, 3, 0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WireMessage decoded;
    EXPECT_FALSE(decodeMessage(c.bytes, &decoded));
  }
  // A bare 5-byte header is a valid message whose item list is empty.
  WireMessage none;
  EXPECT_TRUE(decodeMessage(bytes({1, 0, 0, 0, 3}), &none));  // no items at all
  EXPECT_EQ(none.kind, 3);
}

// Layout: version 1, a 2-byte field count, then per field a 2-byte name length, the name and a
// type character. Rows follow, with text as a 4-byte length plus its bytes and an int as 4
// big-endian bytes, so -1 is ff ff ff ff.
TEST(TableCodec, EncodesTheDocumentedLayout) {
  TableWriter writer;
  writer.begin();
  ASSERT_TRUE(writer.defineField("a", 'S'));
  ASSERT_TRUE(writer.defineField("n", 'I'));
  ASSERT_TRUE(writer.appendText("x"));
  ASSERT_TRUE(writer.appendInt(-1));
  EXPECT_EQ(writer.end(), bytes({1, 0, 2, 0, 1, 'a', 'S', 0, 1, 'n', 'I', 0, 0, 0, 1, 'x', 0xff, 0xff, 0xff, 0xff}));
}

TEST(TableCodec, RefusesMalformedBodies) {
  // One text field named "a"; the row cases append to this.
  const std::string header = bytes({1, 0, 1, 0, 1, 'a', 'S'});
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"other version", bytes({2, 0, 0})},
      {"field count past the end", bytes({1, 0xff, 0xff, 0, 1, 'a', 'S'})},
      {"empty field name", bytes({1, 0, 1, 0, 0, 'S'})},
      {"unknown field type", bytes({1, 0, 1, 0, 1, 'a', 'X'})},
      {"repeated field name", bytes({1, 0, 2, 0, 1, 'a', 'S', 0, 1, 'a', 'I'})},
      {"text length past the end", header + bytes({0, 0, 0, 5, 'x'})},
      {"huge text length", header + bytes({0xff, 0xff, 0xff, 0xff})},
      {"row cut short", header + bytes({0, 0, 0, 1, 'x', 0, 0})},
      {"bytes after no fields", bytes({1, 0, 0, 0})},
      {"int cut", bytes({1, 0, 1, 0, 1, 'n', 'I', 0, 0, 0})},
      {"real cut", bytes({1, 0, 1, 0, 1, 'r', 'D', 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableReader reader;
    EXPECT_FALSE(reader.parse(c.bytes));
    // A failed parse leaves no rows, so no part of a bad table can be read.
    EXPECT_EQ(reader.rowCount(), 0u);
  }
  TableReader empty;
  // Version 1 and a zero field count with nothing after them is an empty table.
  EXPECT_TRUE(empty.parse(bytes({1, 0, 0})));
  EXPECT_EQ(empty.rowCount(), 0u);
}

}  // namespace
