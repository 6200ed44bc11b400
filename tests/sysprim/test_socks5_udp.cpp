// Socks5Udp against a scripted proxy whose relay is a UDP socket of the test:
// the association request, the datagrams both ways, the relay as the only
// sender, and every datagram that is refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FakeProxy.h"
#include "TestWait.h"
#include "TunnelKit.h"
#include "sysprim/Socks5Udp.h"

using namespace proxytest;
using namespace sysprim_test;

namespace {

// A UDP socket on 127.0.0.1: the relay, or a stranger.
class UdpPeer {
 public:
  // Binds port 0 on loopback and reads back through getsockname the port the kernel chose, which
  // port() then reports.
  UdpPeer() {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_address.sin_family = AF_INET;
    m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof m_address;
    bind(m_fd, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_address), &length);
  }
  ~UdpPeer() { close(m_fd); }
  uint16_t port() const { return ntohs(m_address.sin_port); }
  const sockaddr_in& address() const { return m_address; }

  // The client's UDP port comes from getsockname; the address is overwritten with loopback so the
  // datagram reaches the client whatever local address the socket reports.
  void SendTo(int clientUdp, const std::string& datagram) const {
    sockaddr_in to{};
    socklen_t length = sizeof to;
    getsockname(clientUdp, reinterpret_cast<sockaddr*>(&to), &length);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The next datagram, with its sender's port; "" after the time limit.
  std::string Receive(uint16_t* fromPort = nullptr) const {
    pollfd watched{m_fd, POLLIN, 0};
    // A missing datagram thus fails the test's comparison instead of hanging it.
    if (poll(&watched, 1, ScaledMs(kSessionLimitMs)) != 1) return "";
    // 65536 bytes hold any UDP datagram; the string is then cut to what arrived, or to empty if
    // recvfrom failed.
    std::string datagram(65536, '\0');
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(m_fd, &datagram[0], datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    datagram.resize(got < 0 ? 0 : static_cast<size_t>(got));
    if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
    return datagram;
  }

 private:
  int m_fd;
  sockaddr_in m_address{};
};

// The client's greeting is version 5 offering one method, 0 (no authentication), and the reply
// picks method 0.
const std::string kOffer = Bytes({5, 1, 0});
const std::string kChoseNone = Bytes({5, 0});

// A proxy that grants the association with the relay at `relayAddress`:`relayPort`
// and then holds the control connection.
std::vector<ProxyStep> Granting(std::initializer_list<int> relayAddress, uint16_t relayPort) {
  // Reads the 3-byte greeting and the 10-byte request, then answers version 5, status 0 and an
  // IPv4 relay address; stall keeps the association alive.
  return {read_bytes(3), send_bytes(kChoseNone), read_bytes(10),
          send_bytes(Bytes({5, 0, 0, 1}) + Bytes(relayAddress) + PortBytes(relayPort)), stall()};
}

// The SOCKS UDP header for 10.9.8.7:4321, then the data.
std::string Datagram(const std::string& data, std::initializer_list<int> head = {0, 0, 0, 1}) {
  // Reserved 0, 0, fragment 0 and address type 1 (IPv4) give a 10-byte header before the data;
  // tests vary head to build refused datagrams.
  return Bytes(head) + Bytes({10, 9, 8, 7}) + PortBytes(4321) + data;
}

sockaddr_in Destination() {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(4321);
  inet_pton(AF_INET, "10.9.8.7", &to.sin_addr);
  return to;
}

const sockaddr* AsAddress(const sockaddr_in& address) { return reinterpret_cast<const sockaddr*>(&address); }

class Socks5UdpTest : public ::testing::Test {
 protected:
  void Associate(std::initializer_list<int> relayAddress = {127, 0, 0, 1}) {
    // The proxy is made per test because its script needs the relay's port, known only once the
    // relay socket is bound.
    proxy.reset(new FakeProxy(Granting(relayAddress, relay.port())));
    ASSERT_EQ(1, udp->UdpInit("127.0.0.1", static_cast<uint16_t>(proxy->port()), nullptr, nullptr));
  }
  void TearDown() override { udp->CloseSocket(); }

  UdpPeer relay;
  std::unique_ptr<FakeProxy> proxy;
  std::unique_ptr<Socks5Udp> udp{new Socks5Udp};  // 64 KiB: not on the stack
};

TEST_F(Socks5UdpTest, AssociationAsksForTheLocalPort) {
  Associate();
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // The local address is read before CloseSocket, which sets the handle to -1.
  ASSERT_EQ(0, getsockname(udp->GetUdpHandle(), reinterpret_cast<sockaddr*>(&local), &length));
  udp->CloseSocket();
  EXPECT_EQ(-1, udp->GetUdpHandle());
  ASSERT_TRUE(proxy->wait_for_sessions(1, ScaledMs(kSessionLimitMs)));
  EXPECT_EQ(kOffer + Bytes({5, 3, 0, 1, 0, 0, 0, 0}) + PortBytes(ntohs(local.sin_port)), proxy->sessions()[0].received);
  // CloseSocket also closes the control connection.
  EXPECT_TRUE(proxy->sessions()[0].client_closed);
}

TEST_F(Socks5UdpTest, DatagramsBothWays) {
  Associate();
  const sockaddr_in to = Destination();
  // SendTo returns the data length; the relay receives the data behind the 10-byte header.
  EXPECT_EQ(5, udp->SendTo("hello", 5, 0, AsAddress(to), sizeof to));
  EXPECT_EQ(Datagram("hello"), relay.Receive());

  relay.SendTo(udp->GetUdpHandle(), Datagram("world"));
  char buffer[64];
  sockaddr_in from{};
  int fromLength = 0;
  ASSERT_EQ(5, udp->RecvFrom(buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength));
  EXPECT_EQ("world", std::string(buffer, 5));
  // 16 is sizeof(sockaddr_in); the sender reported is the address from the header, not the relay.
  EXPECT_EQ(16, fromLength);
  EXPECT_EQ(AF_INET, from.sin_family);
  EXPECT_EQ(to.sin_addr.s_addr, from.sin_addr.s_addr);
  EXPECT_EQ(to.sin_port, from.sin_port);
}

TEST_F(Socks5UdpTest, RelayOnAnyAddressMeansTheProxysAddress) {
  Associate({0, 0, 0, 0});
  const sockaddr_in to = Destination();
  EXPECT_EQ(2, udp->SendTo("hi", 2, 0, AsAddress(to), sizeof to));
  EXPECT_EQ(Datagram("hi"), relay.Receive());
}

TEST_F(Socks5UdpTest, OnlyTheRelayIsHeard) {
  Associate();
  UdpPeer stranger;
  // The stranger's datagram arrives first; RecvFrom must pass over it and return the relay's.
  stranger.SendTo(udp->GetUdpHandle(), Datagram("forged"));
  relay.SendTo(udp->GetUdpHandle(), Datagram("real"));
  char buffer[64];
  ASSERT_EQ(4, udp->RecvFrom(buffer, sizeof buffer, 0, nullptr, nullptr));
  EXPECT_EQ("real", std::string(buffer, 4));
}

TEST_F(Socks5UdpTest, RefusedDatagramsLeaveTheNextOneToBeRead) {
  Associate();
  // Each refused datagram yields its code and is consumed, so the following 'ok' is the next one
  // read.
  const struct {
    std::string datagram;
    int code;
  } refused[] = {
      {Bytes({0, 0, 0, 1, 10, 9, 8, 7, 16}), UDP_RECEIVE_FAILED},  // 9 bytes
      {Datagram("x", {0, 1, 0, 1}), UDP_RESERVED_NOT_ZERO},
      {Datagram("x", {1, 0, 0, 1}), UDP_RESERVED_NOT_ZERO},
      {Datagram("x", {0, 0, 1, 1}), UDP_TOO_LONG},  // a fragment
      {Datagram("x", {0, 0, 0, 3}), UDP_NOT_IPV4},
      {Datagram("x", {0, 0, 0, 4}), UDP_NOT_IPV4},
  };
  char buffer[64];
  for (const auto& r : refused) {
    relay.SendTo(udp->GetUdpHandle(), r.datagram);
    EXPECT_EQ(r.code, udp->RecvFrom(buffer, sizeof buffer, 0, nullptr, nullptr)) << r.code;
    relay.SendTo(udp->GetUdpHandle(), Datagram("ok"));
    EXPECT_EQ(2, udp->RecvFrom(buffer, sizeof buffer, 0, nullptr, nullptr)) << "after " << r.code;
  }
  // An empty payload is no error: RecvFrom returns 0.
  relay.SendTo(udp->GetUdpHandle(), Datagram(""));
  EXPECT_EQ(0, udp->RecvFrom(buffer, sizeof buffer, 0, nullptr, nullptr));
}

TEST_F(Socks5UdpTest, DatagramTooLargeForTheBufferWaits) {
  Associate();
  // 90 bytes of data cannot fit the 10-byte buffer.
  relay.SendTo(udp->GetUdpHandle(), Datagram(std::string(90, 'd')));
  char small[10];
  // The datagram stays queued: the next call with room still gets its 90 bytes before 'next'.
  EXPECT_EQ(UDP_BUFFER_TOO_SMALL, udp->RecvFrom(small, sizeof small, 0, nullptr, nullptr));
  relay.SendTo(udp->GetUdpHandle(), Datagram("next"));
  char large[200];
  EXPECT_EQ(90, udp->RecvFrom(large, sizeof large, 0, nullptr, nullptr));
  EXPECT_EQ(std::string(90, 'd'), std::string(large, 90));
  EXPECT_EQ(4, udp->RecvFrom(large, sizeof large, 0, nullptr, nullptr));
}

TEST_F(Socks5UdpTest, SendToRefusesWhatCannotBeSent) {
  Associate();
  const sockaddr_in to = Destination();
  // 65526 bytes plus the 10-byte header make 65536, more than a UDP datagram holds.
  std::string data(65526, 'd');
  EXPECT_EQ(UDP_TOO_LONG, udp->SendTo(data.data(), 65526, 0, AsAddress(to), sizeof to));
  // A negative length is refused as too long.
  EXPECT_EQ(UDP_TOO_LONG, udp->SendTo(data.data(), -1, 0, AsAddress(to), sizeof to));
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  EXPECT_EQ(UDP_NOT_IPV4, udp->SendTo("x", 1, 0, reinterpret_cast<const sockaddr*>(&v6), sizeof v6));
  // An address length of 8, shorter than sockaddr_in, and a null address are refused like IPv6.
  EXPECT_EQ(UDP_NOT_IPV4, udp->SendTo("x", 1, 0, AsAddress(to), 8));
  EXPECT_EQ(UDP_NOT_IPV4, udp->SendTo("x", 1, 0, nullptr, 16));
  // The largest datagram IPv4 carries still goes.
  EXPECT_EQ(65507 - 10, udp->SendTo(data.data(), 65507 - 10, 0, AsAddress(to), sizeof to));
  // 65507 is 65535 less 20 bytes of IPv4 header and 8 of UDP header; the 10-byte SOCKS header
  // leaves 65497 bytes of data, all of which reach the relay.
  EXPECT_EQ(Datagram(std::string(65507 - 10, 'd')), relay.Receive());
}

TEST(Socks5Udp, WithoutAssociationNothingIsSentOrClosed) {
  std::unique_ptr<Socks5Udp> udp(new Socks5Udp);
  // Comparing open descriptors afterwards shows the calls without an association open nothing and
  // close nothing.
  const std::set<int> before = OpenFds();
  const sockaddr_in to = Destination();
  EXPECT_EQ(UDP_SEND_FAILED, udp->SendTo("x", 1, 0, AsAddress(to), sizeof to));
  char buffer[16];
  EXPECT_EQ(UDP_RECEIVE_FAILED, udp->RecvFrom(buffer, sizeof buffer, 0, nullptr, nullptr));
  // CloseSocket with nothing open still returns 1.
  EXPECT_EQ(1, udp->CloseSocket());
  EXPECT_EQ(-1, udp->GetUdpHandle());
  EXPECT_EQ(before, OpenFds());
}

// A failed association keeps nothing open: neither the control connection nor
// the UDP socket.
TEST(Socks5Udp, FailedAssociationClosesBothSockets) {
  const struct {
    const char* name;
    std::vector<ProxyStep> script;
    int code;
  } failures[] = {
      {"method refused", {read_bytes(3), send_bytes(Bytes({5, 0xff})), stall()}, SOCKS5_METHOD_REFUSED},
      {"association refused",
       {read_bytes(3), send_bytes(kChoseNone), read_bytes(10), send_bytes(Bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0})),
        stall()},
       SOCKS5_REPLY_REFUSED},
      {"reply cut", {read_bytes(3), send_bytes(kChoseNone), read_bytes(10), close_connection()}, SOCKS5_REPLY_SHORT},
  };
  // Each case gets a fresh Socks5Udp and proxy so no socket carries over between cases.
  for (const auto& f : failures) {
    std::unique_ptr<Socks5Udp> udp(new Socks5Udp);
    FakeProxy proxy(f.script);
    // Taken after the proxy is listening, so only descriptors the client opens count.
    const std::set<int> before = OpenFds();
    EXPECT_EQ(f.code, udp->UdpInit("127.0.0.1", static_cast<uint16_t>(proxy.port()), nullptr, nullptr)) << f.name;
    EXPECT_EQ(-1, udp->GetUdpHandle()) << f.name;
    // The session ending shows the client closed the control connection after the failure.
    ASSERT_TRUE(proxy.wait_for_sessions(1, ScaledMs(kSessionLimitMs))) << f.name << ": control connection kept";
    EXPECT_EQ(before, OpenFds()) << f.name;
  }
}

// A second UdpInit lets the first association go.
TEST(Socks5Udp, SecondInitClosesTheFirstAssociation) {
  UdpPeer relay;
  FakeProxy proxy(Granting({127, 0, 0, 1}, relay.port()));
  std::unique_ptr<Socks5Udp> udp(new Socks5Udp);
  ASSERT_EQ(1, udp->UdpInit("127.0.0.1", static_cast<uint16_t>(proxy.port()), nullptr, nullptr));
  // The second call goes to the same proxy; its first session must then end with the client
  // closing it.
  ASSERT_EQ(1, udp->UdpInit("127.0.0.1", static_cast<uint16_t>(proxy.port()), nullptr, nullptr));
  ASSERT_TRUE(proxy.wait_for_sessions(1, ScaledMs(kSessionLimitMs)));
  EXPECT_TRUE(proxy.sessions()[0].client_closed);
  udp->CloseSocket();
  // The second session ends only after CloseSocket.
  ASSERT_TRUE(proxy.wait_for_sessions(2, ScaledMs(kSessionLimitMs)));
}

}  // namespace
