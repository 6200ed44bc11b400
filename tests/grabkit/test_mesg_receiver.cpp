// The receive buffer: reading, framing, and how the buffer grows or compacts.
#include "TQ_Mesg_Receiver.h"

#include <gtest/gtest.h>

#include "ScriptedStream.h"

namespace {

using gktest::FixedFrames;
using gktest::ScriptedStream;
using Receiver = TQ_Mesg_Receiver<ScriptedStream, FixedFrames>;

// Copies only the unread bytes, from rd_ptr() for length(), not the whole allocation.
std::string text_of(const ACE_Message_Block& block) { return std::string(block.rd_ptr(), block.length()); }

struct Taken {
  int result;
  std::string message;  // empty when no message came
};

// Wraps get_mesg so that any block handed out is released by BlockPtr; a null block gives an empty
// message.
Taken get(Receiver& receiver) {
  ACE_Message_Block* raw = nullptr;
  const int result = receiver.get_mesg(&raw);
  grabkit::BlockPtr message(raw);
  return Taken{result, message ? text_of(*message) : std::string()};
}

// A frame of 1000000 never completes, so all bytes stay unread. The first read leaves 10100 of
// 10240 bytes used, only 140 bytes of room, and the next read doubles the buffer to 20480 with the
// old bytes kept ahead of the new 50.
TEST(MesgReceiver, DoublesTheBufferWhenTheUnreadBytesLeaveNoRoom) {
  ScriptedStream stream;
  FixedFrames protocol{1000000};
  Receiver receiver(stream, protocol);
  stream.recv_plan = {std::string(10100, 'a'), std::string(50, 'b')};
  EXPECT_EQ(get(receiver).result, 1);
  EXPECT_EQ(receiver.buffer().size(), 10240u);
  EXPECT_EQ(receiver.buffer().length(), 10100u);

  EXPECT_EQ(get(receiver).result, 1);
  EXPECT_EQ(receiver.buffer().size(), 20480u);
  EXPECT_EQ(text_of(receiver.buffer()), std::string(10100, 'a') + std::string(50, 'b'));
}

// Taking the 10140-byte message leaves 100 unread bytes in a full buffer (space 0). Because so few
// remain, they move into a fresh buffer of the same 10240 bytes rather than a doubled one, and
// "tail" follows them.
TEST(MesgReceiver, CompactsIntoAFreshBufferWhenTheUnreadBytesAreFew) {
  ScriptedStream stream;
  FixedFrames protocol{10140};
  Receiver receiver(stream, protocol);
  stream.recv_plan = {std::string(10140, 'm') + std::string(100, 'r'), "tail"};
  EXPECT_EQ(get(receiver).message, std::string(10140, 'm'));
  EXPECT_EQ(receiver.buffer().space(), 0u);

  EXPECT_EQ(get(receiver).result, 1);
  EXPECT_EQ(receiver.buffer().size(), 10240u);
  EXPECT_EQ(text_of(receiver.buffer()), std::string(100, 'r') + "tail");
  // Every read keeps at least 196 bytes of room.
  EXPECT_GE(stream.last_recv_space, 196u);
}

// Frames of 4 over "onetwothr" give "onet" and "woth" from the first read alone, with the second
// read still queued. The leftover "r" then joins "eee" to make the third message.
TEST(MesgReceiver, HandsOutEveryFramedMessageBeforeReadingAgain) {
  ScriptedStream stream;
  FixedFrames protocol{4};
  Receiver receiver(stream, protocol);
  stream.recv_plan = {"onetwothr", "eee"};
  EXPECT_EQ(get(receiver).message, "onet");
  EXPECT_EQ(get(receiver).message, "woth");
  EXPECT_EQ(stream.recv_plan.size(), 1u);
  EXPECT_TRUE(receiver.has_pending());
  EXPECT_EQ(get(receiver).message, "reee");
  EXPECT_FALSE(receiver.has_pending());

  // take_framed gives only what is framed already, and never reads.
  stream.recv_plan = {"12345678ab", "cd"};
  EXPECT_EQ(get(receiver).message, "1234");
  ACE_Message_Block* raw = nullptr;
  ASSERT_TRUE(receiver.take_framed(&raw));
  grabkit::BlockPtr framed(raw);
  EXPECT_EQ(text_of(*framed), "5678");
  EXPECT_FALSE(receiver.take_framed(&raw));
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(stream.recv_plan.size(), 1u);
  EXPECT_TRUE(receiver.has_pending());  // "ab", not a message yet
}

// Result 1 means no failure even when nothing whole arrived or nothing was read, and an empty read
// reports the closed peer as 0. A fresh receiver is needed for the framing case so the earlier
// "ab" does not precede "!bad".
TEST(MesgReceiver, ReportsClosedPeersFramingErrorsAndNothingYet) {
  ScriptedStream stream;
  FixedFrames protocol{4};
  Receiver receiver(stream, protocol);

  stream.recv_plan = {"ab"};
  EXPECT_EQ(get(receiver).result, 1);  // read, no whole message yet
  EXPECT_EQ(get(receiver).result, 1);  // would block: nothing read, no failure
  stream.recv_plan = {""};
  EXPECT_EQ(get(receiver).result, 0);

  Receiver other(stream, protocol);
  stream.recv_plan = {"!bad"};
  EXPECT_EQ(get(other).result, Receiver::kFramingError);
}

}  // namespace
