// The tunnels through the real proxies on loopback: dante-server for SOCKS4,
// SOCKS5 and UDP ASSOCIATE, microsocks with a user name and password, tinyproxy
// for HTTP CONNECT with and without Basic authorisation.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <memory>
#include <string>

#include "EchoServer.h"
#include "ProxyDaemon.h"
#include "TempFiles.h"
#include "TunnelKit.h"
#include "sysprim/ProxyTunnel.h"
#include "sysprim/Socks5Udp.h"

using namespace proxytest;
using namespace sysprim_test;

namespace {

// Each test starts one real proxy daemon in a fresh temporary directory, with a TCP echo server
// behind it on loopback for the tunnels to reach.
class RealProxyTest : public ::testing::Test {
 protected:
  void Run(ProxyDaemon::Kind kind, const std::string& user = "", const std::string& password = "") {
    // Passing an empty user and password, the defaults, is how the tests that need no
    // authentication start their daemon.
    proxy.reset(new ProxyDaemon(kind, dir.path(), user, password));
    // A fatal assertion inside a helper only returns from Run, not from the test, so a test goes
    // on after a daemon that did not start; the daemon's log is printed to explain why.
    ASSERT_TRUE(proxy->running()) << proxy->log();
  }
  uint16_t ProxyPort() const { return static_cast<uint16_t>(proxy->port()); }
  uint16_t EchoPort() const { return static_cast<uint16_t>(tcpEcho.port()); }

  testfiles::TempDir dir;
  EchoServer tcpEcho{EchoServer::Kind::Tcp};
  std::unique_ptr<ProxyDaemon> proxy;
};

TEST_F(RealProxyTest, DanteSocks4) {
  Run(ProxyDaemon::Kind::Dante);
  EXPECT_TRUE(EchoesThrough(socks4_connect("127.0.0.1", ProxyPort(), "127.0.0.1", EchoPort()))) << proxy->log();
}

TEST_F(RealProxyTest, DanteSocks5ByAddressAndByName) {
  Run(ProxyDaemon::Kind::Dante);
  EXPECT_TRUE(EchoesThrough(socks5_tcp_connect("127.0.0.1", ProxyPort(), "127.0.0.1", EchoPort(), nullptr, nullptr)))
      << proxy->log();
  EXPECT_TRUE(EchoesThrough(socks5_tcp_connect("127.0.0.1", ProxyPort(), "localhost", EchoPort(), nullptr, nullptr)))
      << proxy->log();
}

TEST_F(RealProxyTest, DanteUdpAssociation) {
  Run(ProxyDaemon::Kind::Dante);
  EchoServer udpEcho(EchoServer::Kind::Udp);
  std::unique_ptr<Socks5Udp> udp(new Socks5Udp);
  // UdpInit answers 1 once the UDP association is set up; the datagram below is sent through it to
  // the UDP echo server on loopback.
  ASSERT_EQ(1, udp->UdpInit("127.0.0.1", ProxyPort(), nullptr, nullptr)) << proxy->log();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(udpEcho.port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(static_cast<int>(kPing.size()),
            udp->SendTo(kPing.data(), static_cast<int>(kPing.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
  char buffer[256];
  sockaddr_in from{};
  int fromLength = 0;
  // The echoed datagram comes back through the relay, and from is filled with the address that
  // sent it.
  const int got = udp->RecvFrom(buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  ASSERT_EQ(static_cast<int>(kPing.size()), got) << proxy->log();
  EXPECT_EQ(kPing, std::string(buffer, static_cast<size_t>(got)));
  // The reported sender is the echo server, not the relay, and the payload above matched kPing
  // exactly, so the relay header was taken off the answer.
  EXPECT_EQ(to.sin_port, from.sin_port);
  EXPECT_EQ(to.sin_addr.s_addr, from.sin_addr.s_addr);
  udp->CloseSocket();
}

TEST_F(RealProxyTest, MicrosocksWithPassword) {
  // Microsocks is started requiring this user and password.
  Run(ProxyDaemon::Kind::Microsocks, "quill", "s3cret");
  EXPECT_TRUE(EchoesThrough(socks5_tcp_connect("127.0.0.1", ProxyPort(), "127.0.0.1", EchoPort(), "quill", "s3cret")));
  // A wrong password fails at the authentication step. Offering no credentials fails earlier, at
  // method selection, because this daemon takes only the user-and-password method.
  EXPECT_EQ(SOCKS5_AUTH_REFUSED, socks5_tcp_connect("127.0.0.1", ProxyPort(), "127.0.0.1", EchoPort(), "quill", "wrong"));
  EXPECT_EQ(SOCKS5_METHOD_REFUSED,
            socks5_tcp_connect("127.0.0.1", ProxyPort(), "127.0.0.1", EchoPort(), nullptr, nullptr));
}

TEST_F(RealProxyTest, TinyproxyConnect) {
  Run(ProxyDaemon::Kind::Tinyproxy);
  EXPECT_TRUE(EchoesThrough(http_connect("127.0.0.1", ProxyPort(), "127.0.0.1", EchoPort(), nullptr, nullptr)))
      << proxy->log();
}

TEST_F(RealProxyTest, TinyproxyWithBasicAuthorisation) {
  Run(ProxyDaemon::Kind::Tinyproxy, "quill", "s3cret");
  EXPECT_TRUE(EchoesThrough(http_connect("127.0.0.1", ProxyPort(), "127.0.0.1", EchoPort(), "quill", "s3cret")))
      << proxy->log();
  // Tinyproxy answers both a wrong password and a missing one with a status outside 2xx.
  EXPECT_EQ(HTTP_STATUS_NOT_2XX, http_connect("127.0.0.1", ProxyPort(), "127.0.0.1", EchoPort(), "quill", "wrong"));
  EXPECT_EQ(HTTP_STATUS_NOT_2XX, http_connect("127.0.0.1", ProxyPort(), "127.0.0.1", EchoPort(), nullptr, nullptr));
}

}  // namespace
