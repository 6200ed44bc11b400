// The send list and the write-mask rule, driven by a reactor of the test's own.
#include "TQ_Peer_Handler_T.h"

#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "Loopback.h"
#include "ScriptedStream.h"
#include "TQ_Mesg_List.h"

namespace {

using gktest::FixedFrames;
using gktest::ScriptedStream;
using Handler = TQ_Peer_Handler_T<ScriptedStream, FixedFrames>;

// The write mask the handler holds while anything is waiting to be sent.
constexpr int kWrite = ACE_Event_Handler::WRITE_MASK;

// A connected loopback socket pair; the handler gets one end.
struct SocketPair {
  int client = -1;
  int server = -1;
  // Listens on a loopback port with a backlog of 1, connects, accepts and then closes the
  // listener. The destructor closes only the server end; the client end is given to the handler's
  // stream.
  SocketPair() {
    int port = 0;
    const int listener = httptest::listen_loopback(1, &port);
    client = httptest::connect_loopback(port);
    server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
  }
  ~SocketPair() { ::close(server); }
};

class PeerHandler : public ::testing::Test {
 protected:
  // The true flag lets the ACE_Reactor delete the select implementation. reactor_ is declared
  // before handler_, so it exists when its address is passed in.
  PeerHandler() : reactor_(new ACE_Select_Reactor, true), handler_(&reactor_) {
    handler_.peer().set_handle(sockets_.client);
  }

  // post returns 0 when the message is queued and -1 when it is refused, as
  // RefusedComposeQueuesNothing shows.
  int post(const std::string& text) {
    ACE_Message_Block block(text.size());
    block.copy(text.data(), text.size());
    return handler_.post(&block);
  }
  // One pass of the reactor: dispatches the writable socket.
  void dispatch() {
    // Waits at most one second for one round of events, so a missing registration cannot hang the
    // test.
    ACE_Time_Value wait(1);
    reactor_.handle_events(wait);
  }
  ScriptedStream& stream() { return handler_.peer(); }

  SocketPair sockets_;
  ACE_Reactor reactor_;
  Handler handler_;
};

// send_plan makes the sends take 3, then 0, then 4 bytes, and the rest go after that: "hel",
// nothing, "lo w", "orld". The message counts as one until its last byte goes, and only then is
// the write mask dropped.
TEST_F(PeerHandler, PartialSendsAndFlowControlKeepTheRestAtTheHead) {
  stream().send_plan = {3, 0, 4};
  ASSERT_EQ(post("hello world"), 0);
  EXPECT_EQ(handler_.watched(), kWrite);

  dispatch();
  EXPECT_EQ(stream().sent, "hel");
  EXPECT_EQ(handler_.send_count(), 1);
  dispatch();  // flow control: nothing goes, nothing is lost
  EXPECT_EQ(stream().sent, "hel");
  EXPECT_EQ(handler_.watched(), kWrite);
  dispatch();
  EXPECT_EQ(stream().sent, "hello w");
  dispatch();
  EXPECT_EQ(stream().sent, "hello world");
  EXPECT_EQ(handler_.send_count(), 0);
  EXPECT_EQ(handler_.watched(), 0);
}

// Each dispatch sends one whole message. The mask stays while any message remains and is cleared
// right after the last one.
TEST_F(PeerHandler, SendsPostedMessagesInOrderAndStopsWatchingAfterTheLast) {
  ASSERT_EQ(post("first;"), 0);
  ASSERT_EQ(post("second"), 0);
  dispatch();
  EXPECT_EQ(stream().sent, "first;");
  EXPECT_EQ(handler_.watched(), kWrite);
  dispatch();
  EXPECT_EQ(stream().sent, "first;second");
  EXPECT_EQ(handler_.watched(), 0);

  // A later post registers the write mask again.
  ASSERT_EQ(post("third"), 0);
  EXPECT_EQ(handler_.watched(), kWrite);
  dispatch();
  EXPECT_EQ(stream().sent, "first;secondthird");
}

// A send of -1 drops the message instead of retrying, and the mask is removed along with it.
TEST_F(PeerHandler, FailedSendDropsTheMessageAndStopsWriting) {
  stream().send_plan = {-1};
  ASSERT_EQ(post("lost"), 0);
  dispatch();
  EXPECT_EQ(stream().sent, "");
  EXPECT_EQ(handler_.send_count(), 0);
  EXPECT_EQ(handler_.watched(), 0);
}

TEST_F(PeerHandler, RefusedComposeQueuesNothing) {
  EXPECT_EQ(post("bad message"), -1);
  EXPECT_EQ(handler_.send_count(), 0);
  EXPECT_EQ(handler_.watched(), 0);
}

// Registering the same mask twice and removing it twice both return 0. watched() agrees with the
// reactor's own table after each step.
TEST_F(PeerHandler, MaskOperationsMirrorTheReactor) {
  constexpr int kRead = ACE_Event_Handler::READ_MASK;
  EXPECT_EQ(handler_.register_mask(kRead), 0);
  EXPECT_EQ(handler_.register_mask(kRead), 0);
  EXPECT_EQ(handler_.watched(), kRead);
  ACE_Event_Handler* found = nullptr;
  EXPECT_EQ(reactor_.handler(sockets_.client, kRead, &found), 0);
  EXPECT_EQ(found, &handler_);
  EXPECT_EQ(handler_.remove_mask(kRead), 0);
  EXPECT_EQ(handler_.remove_mask(kRead), 0);
  EXPECT_EQ(handler_.watched(), 0);
  EXPECT_EQ(reactor_.handler(sockets_.client, kRead, &found), -1);
}

// put_tail and put_head take the block by address, set it to null on success, and return the count
// before insertion. take returns the count before removal, or -1 with a null out when the list is
// empty, and a null block is refused with -1.
TEST(MesgList, KeepsOrderAndReleasesWhatItHolds) {
  TQ_Mesg_List list;
  ACE_Message_Block* out = nullptr;
  EXPECT_EQ(list.take(&out), -1);
  EXPECT_EQ(out, nullptr);
  ACE_Message_Block* none = nullptr;
  EXPECT_EQ(list.put_tail(&none), -1);

  ACE_Message_Block* blocks[3];
  for (int i = 0; i < 3; ++i) blocks[i] = new ACE_Message_Block(8);
  ACE_Message_Block* m = blocks[1];
  EXPECT_EQ(list.put_tail(&m), 0);
  EXPECT_EQ(m, nullptr);
  m = blocks[2];
  EXPECT_EQ(list.put_tail(&m), 1);
  m = blocks[0];
  EXPECT_EQ(list.put_head(&m), 2);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(list.take(&out), 3);
  EXPECT_EQ(out, blocks[0]);
  // A taken block is unlinked from the rest of the list.
  EXPECT_EQ(out->next(), nullptr);
  out->release();
  EXPECT_EQ(list.take(&out), 2);
  EXPECT_EQ(out, blocks[1]);
  // The return value is ignored here; the list takes the block back, so out is not released by the
  // test.
  list.put_tail(&out);  // back at the end: [2, 1]

  // Clearing releases both (the leak checker of the sanitizer builds sees it).
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.take(&out), -1);
}

}  // namespace
