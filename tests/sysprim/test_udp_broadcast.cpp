// The UDP broadcast thread. Whatever broadcasts does it inside a network
// namespace of the test's own (skipped where the system refuses one).
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PrivateNetwork.h"
#include "TestWait.h"
#include "TunnelKit.h"
#include "sysprim/CUDPBroadcast.h"

using namespace ORVIK2;
using namespace sysprim_test;

namespace {

// The wait for a datagram to arrive, long enough for a slow loopback in the namespace.
constexpr int kArrivalLimitMs = 10000;

// What a callback was handed.
class Received {
 public:
  // Matches the callback shape Init takes: user is the Received passed to Init. The datagram's
  // length bytes are copied, and the byte just past them is checked for a terminator.
  static int Record(void* user, char* data, int length) {
    Received* self = static_cast<Received*>(user);
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_datagrams.emplace_back(data, static_cast<size_t>(length));
    if (data[length] != '\0') self->m_unterminated = true;
    return 0;
  }
  std::vector<std::string> Datagrams() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_datagrams;
  }
  // Takes the lock through Datagrams, so it can be polled from the test thread while the receive
  // thread records.
  size_t Count() const { return Datagrams().size(); }
  bool Unterminated() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_unterminated;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_datagrams;
  bool m_unterminated = false;
};

// A UDP port of this namespace that was free a moment ago.
unsigned int FreeUdpPort() {
  // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. Closing
  // frees it again, so another socket could take it before Init.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class BroadcastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips when the system refuses the namespace, but fails when one was granted and then could
    // not be set up.
    if (!network.refused().empty()) GTEST_SKIP() << network.refused() << "; the broadcast tests need one";
    ASSERT_EQ("", network.failed());
    port = FreeUdpPort();
  }

  PrivateNetwork network;
  unsigned int port = 0;
};

TEST_F(BroadcastTest, ReachesEveryReceiverOnThePort) {
  Received atSender, atOther;
  CUDPBroadcast sender, other;
  ASSERT_EQ(0, sender.Init(port, &Received::Record, &atSender));
  ASSERT_EQ(0, other.Init(port, &Received::Record, &atOther));
  sender.Start();
  other.Start();
  // Broadcast answers the number of bytes sent.
  EXPECT_EQ(5, sender.Broadcast("hello", 5));
  ASSERT_TRUE(WaitUntil([&] { return atOther.Count() == 1 && atSender.Count() == 1; }, kArrivalLimitMs));
  EXPECT_EQ(std::vector<std::string>{"hello"}, atOther.Datagrams());
  // A broadcaster also receives its own datagram on the shared port.
  EXPECT_EQ(std::vector<std::string>{"hello"}, atSender.Datagrams());  // its own, looped back
  EXPECT_FALSE(atOther.Unterminated());
  // An empty datagram is sent with result 0 and arrives as an empty string.
  EXPECT_EQ(0, other.Broadcast("", 0));
  ASSERT_TRUE(WaitUntil([&] { return atOther.Count() == 2; }, kArrivalLimitMs));
  EXPECT_EQ("", atOther.Datagrams()[1]);
  sender.Stop(-1);
  other.Stop(-1);
}

TEST_F(BroadcastTest, NoCallbackAfterDestroy) {
  Received atDestroyed, atOther;
  CUDPBroadcast* destroyed = new CUDPBroadcast;
  CUDPBroadcast other;
  ASSERT_EQ(0, destroyed->Init(port, &Received::Record, &atDestroyed));
  ASSERT_EQ(0, other.Init(port, &Received::Record, &atOther));
  destroyed->Start();
  other.Start();
  // After Destroy, only the other receiver is handed the next datagram; the destroyed one's
  // callback count stays zero.
  destroyed->Destroy();
  EXPECT_EQ(3, other.Broadcast("one", 3));
  ASSERT_TRUE(WaitUntil([&] { return atOther.Count() == 1; }, kArrivalLimitMs));
  EXPECT_EQ(0u, atDestroyed.Count());
  other.Stop(-1);
}

// Broadcasts race the loop's closing of the socket: none goes out after it,
// on whatever descriptor takes its number. The sender learns of the closing only
// through Broadcast failing, so ThreadSanitizer sees every unguarded access.
TEST_F(BroadcastTest, BroadcastRacesTheLoopClosing) {
  Received received;
  CUDPBroadcast broadcaster;
  ASSERT_EQ(0, broadcaster.Init(port, &Received::Record, &received));
  broadcaster.Start();
  std::thread sender([&] {
    // A success resets the count, so the thread ends only after 1000 failures in a row, once the
    // socket stays closed.
    for (int failedInARow = 0; failedInARow < 1000;) {
      failedInARow = broadcaster.Broadcast("x", 1) < 0 ? failedInARow + 1 : 0;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return received.Count() > 0; }, kArrivalLimitMs));
  broadcaster.Stop(-1);
  sender.join();
  // After Stop, Broadcast fails with -1.
  EXPECT_EQ(-1, broadcaster.Broadcast("x", 1));
}

TEST_F(BroadcastTest, SecondInitLetsTheFirstSocketGo) {
  const std::set<int> before = OpenFds();
  {
    CUDPBroadcast twice;
    ASSERT_EQ(0, twice.Init(port, nullptr, nullptr));
    ASSERT_EQ(0, twice.Init(port, nullptr, nullptr));
    // After two Inits, exactly one descriptor more than before is open.
    EXPECT_EQ(before.size() + 1, OpenFds().size());
  }
  // Destroying the object without Start returns the descriptors to the starting set.
  EXPECT_EQ(before, OpenFds());  // nor is the one left by Init and no Start kept
}

// Binding sends nothing: no namespace needed.
TEST(Broadcast, InitOnAPortHeldWithoutAddressReuse) {
  // The port is held by a socket bound without address reuse, on a port the kernel chose.
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length));
  CUDPBroadcast broadcast;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(-1, broadcast.Init(ntohs(address.sin_port), nullptr, nullptr));
  // Init reports the bind errno, EADDRINUSE, on stderr.
  EXPECT_EQ("bind socket failed[" + std::to_string(EADDRINUSE) + "]\n", ::testing::internal::GetCapturedStderr());
  // A failed Init leaves Broadcast failing too.
  EXPECT_EQ(-1, broadcast.Broadcast("x", 1));
  close(holder);
}

TEST(Broadcast, StartWithoutInit) {
  CUDPBroadcast broadcast;
  ::testing::internal::CaptureStdout();
  broadcast.Start();
  // Without Init, the thread prints its failure on stdout and ends by itself.
  const bool ended = WaitUntil([&] { return !broadcast.IsRunning(); }, kArrivalLimitMs);
  EXPECT_EQ("UDP广播套接字初始化失败!\n", ::testing::internal::GetCapturedStdout());
  EXPECT_TRUE(ended);
}

}  // namespace
