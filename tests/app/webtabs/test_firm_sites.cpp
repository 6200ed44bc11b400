/*
 * Tests FirmSites: how Add turns a configured site string into a scheme, host and port origin, and
 * how Contains then decides whether a request's scheme, host and port belong to one of those
 * origins. Each parse case uses a fresh FirmSites, so origins holds either nothing or exactly the
 * one parsed entry.
 */
#include "app/webtabs/FirmSites.h"

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace {

TEST(FirmSites, ParsesConfiguredSites) {
  struct Case {
    const char* site;
    bool added;
    const char* scheme;
    const char* host;
    int port;
  };
  // Per the cases, a missing scheme means http, scheme and host are lowercased, a missing port
  // becomes 80 or 443 by scheme, a trailing path is dropped and IPv6 brackets are removed; 70000
  // fails as above the 65535 port limit.
  const Case cases[] = {
      {"http://127.0.0.1:8080", true, "http", "127.0.0.1", 8080},
      {"http://127.0.0.1:8080/", true, "http", "127.0.0.1", 8080},
      {"HTTP://WWW.Firm.COM", true, "http", "www.firm.com", 80},
      {"https://www.firm.com", true, "https", "www.firm.com", 443},
      {"https://www.firm.com:8443/path", true, "https", "www.firm.com", 8443},
      {"127.0.0.1:8080", true, "http", "127.0.0.1", 8080},
      {"  www.firm.com  ", true, "http", "www.firm.com", 80},
      {"[::1]:81", true, "http", "::1", 81},
      {"", false, "", "", 0},
      {"   ", false, "", "", 0},
      {"ftp://www.firm.com", false, "", "", 0},
      {"file:///etc/passwd", false, "", "", 0},
      {"http://", false, "", "", 0},
      {":8080", false, "", "", 0},
      {"127.0.0.1:notaport", false, "", "", 0},
      {"127.0.0.1:70000", false, "", "", 0},
  };
  for (const Case& c : cases) {
    FirmSites sites;
    EXPECT_EQ(sites.Add(QString::fromUtf8(c.site)), c.added) << c.site;
    // A rejected site must leave origins empty rather than storing a partial entry.
    if (!c.added) {
      EXPECT_TRUE(sites.origins().isEmpty()) << c.site;
      continue;
    }
    ASSERT_EQ(sites.origins().size(), 1) << c.site;
    EXPECT_EQ(sites.origins()[0].scheme, c.scheme) << c.site;
    EXPECT_EQ(sites.origins()[0].host, c.host) << c.site;
    EXPECT_EQ(sites.origins()[0].port, c.port) << c.site;
  }
}

TEST(FirmSites, MatchesOriginsBySchemeHostAndPort) {
  FirmSites sites;
  sites.Add(QStringLiteral("http://127.0.0.1:8080"));
  sites.Add(QStringLiteral("www.firm.com"));
  sites.Add(QStringLiteral("https://secure.firm.com"));
  struct Case {
    const char* scheme;
    const char* host;
    int port;
    bool firm;
  };
  const Case cases[] = {
      {"http", "127.0.0.1", 8080, true},
      {"http", "127.0.0.1", 8081, false},
      {"http", "127.0.0.1", 0, false},
      {"https", "127.0.0.1", 8080, false},
      {"http", "localhost", 8080, false},
      {"http", "WWW.FIRM.COM", 80, true},
      {"http", "www.firm.com", 0, true},   // the default port, as origins report it
      {"http", "www.firm.com", -1, true},
      {"http", "www.firm.com", 8080, false},
      {"http", "evil.www.firm.com", 80, false},
      {"http", "www.firm.com.evil", 80, false},
      {"https", "secure.firm.com", 0, true},
      {"http", "secure.firm.com", 443, false},
      {"file", "", 0, false},
      {"", "", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sites.Contains(QString::fromUtf8(c.scheme), QString::fromUtf8(c.host), c.port), c.firm)
        << c.scheme << "://" << c.host << ":" << c.port;
  }
  // An empty FirmSites contains nothing.
  EXPECT_FALSE(FirmSites().Contains(QStringLiteral("http"), QStringLiteral("127.0.0.1"), 8080));
}

}  // namespace
