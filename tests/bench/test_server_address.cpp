#include <gtest/gtest.h>

#include "RaceConnect.h"
#include "ServerConnect.h"
#include "http_download_impl.h"

namespace {

TEST(ServerAddress, TakesHostAndPort) {
  const struct {
    const char* text;
    const char* host;
    int port;
  } good[] = {{"127.0.0.1:80", "127.0.0.1", 80}, {"dl.example:65535", "dl.example", 65535}, {"[::1]:8080", "[::1]", 8080}};
  for (const auto& c : good) {
    ServerAddress a;
    std::string error;
    ASSERT_TRUE(parse_server_address(c.text, &a, &error)) << c.text << ": " << error;
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
  }
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", ":80", "::1:80", "h:0", "h:65536", "h:8x", "[]:80"}) {
    ServerAddress a;
    std::string error;
    EXPECT_FALSE(parse_server_address(bad, &a, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace

namespace {

TEST(ServerList, TakesOneOrMoreIPv4Servers) {
  std::vector<ServerAddress> servers;
  std::string error;
  ASSERT_TRUE(parse_server_list("127.0.0.1:80,dl.example:8080", &servers, &error)) << error;
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[1].host, "dl.example");
  EXPECT_EQ(servers[1].port, 8080);
  EXPECT_EQ(server_list_text(servers), "127.0.0.1:80, dl.example:8080");
  for (const char* bad : {"", "127.0.0.1:80,", ",127.0.0.1:80", "a:1,,b:2", "[::1]:80", "a:1,b"}) {
    std::vector<ServerAddress> kept = servers;
    EXPECT_FALSE(parse_server_list(bad, &kept, &error)) << bad;
    EXPECT_EQ(kept.size(), 2u) << bad;
  }
}

TEST(ProxyOption, TakesAKindAndAnAddressButNoCredentials) {
  const struct {
    const char* text;
    int type;  // -1: refused
    const char* host;
    int port;
  } cases[] = {
      {"http://127.0.0.1:3128", GRABKIT_PROXY_HTTP, "127.0.0.1", 3128},
      {"socks4://proxy.example:1080/", GRABKIT_PROXY_SOCKS4, "proxy.example", 1080},
      {"socks5://10.0.0.1:1080", GRABKIT_PROXY_SOCKS5, "10.0.0.1", 1080},
      {"socks5://user:secret@10.0.0.1:1080", -1, "", 0},
      {"socks5h://10.0.0.1:1080", -1, "", 0},
      {"https://10.0.0.1:443", -1, "", 0},
      {"10.0.0.1:1080", -1, "", 0},
      {"http://[::1]:3128", -1, "", 0},
      {"http://10.0.0.1", -1, "", 0},
  };
  for (const auto& c : cases) {
    ProxySetting proxy = direct_connection();
    std::string error;
    const bool parsed = parse_proxy(c.text, &proxy, &error);
    EXPECT_EQ(parsed, c.type != -1) << c.text << ": " << error;
    if (!parsed) {
      EXPECT_EQ(proxy.type, GRABKIT_PROXY_NONE) << c.text;
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(proxy.type, c.type) << c.text;
    EXPECT_EQ(proxy.address.host, c.host) << c.text;
    EXPECT_EQ(proxy.address.port, c.port) << c.text;
    EXPECT_TRUE(proxy.user.empty() && proxy.password.empty()) << c.text;
  }
}

}  // namespace
