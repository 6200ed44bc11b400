#include <gtest/gtest.h>

#include "ServerConnect.h"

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
