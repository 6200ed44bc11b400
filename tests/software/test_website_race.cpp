// The start-up race over the firm's web sites: what the manager reads and hands to
// grabkit (over the fake grabkit), and, over the real library on loopback, which
// site becomes the base web address. Sites are made slow or silent through a
// scripted SOCKS4 proxy, since on loopback a direct connect completes at once.
#include "GrabkitMgrFixture.h"

#include "FakeProxy.h"
#include "LogCapture.h"
#include "Loopback.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

namespace {

using Servers = std::vector<std::pair<QByteArray, int>>;

class WebsiteRaceTest : public GrabkitMgrTest {
 protected:
  void SetSites(const char* count, const std::vector<const char*>& sites) {
    if (count) pageUrlInfo->SetString("sitepageinfo", "website_count", count);
    for (std::size_t i = 0; i < sites.size(); ++i)
      pageUrlInfo->SetString("sitepageinfo", QStringLiteral("website_%1").arg(i + 1).toLatin1().constData(), sites[i]);
  }
};

TEST_F(WebsiteRaceTest, RacesTheConfiguredSites) {
  const struct {
    const char* count;  // null: no "website_count"
    std::vector<const char*> sites;
    Servers servers;
  } cases[] = {
      {"2", {"10.0.0.1:8001", "site.example:80"}, {{"10.0.0.1", 8001}, {"site.example", 80}}},
      {"1", {"10.0.0.1:8001", "10.0.0.2:8002"}, {{"10.0.0.1", 8001}}},  // the count decides
      {"2", {"10.0.0.1:8001"}, {{"10.0.0.1", 8001}, {"", 0}}},
      {"1", {"8080"}, {{"8080", 8080}}},            // no colon: the whole value twice
      {"1", {"a.example:b:1"}, {{"a.example", 0}}},  // split at the first colon
      {nullptr, {"10.0.0.1:8001"}, {}},
      {"0", {"10.0.0.1:8001"}, {}},
      {"-2", {"10.0.0.1:8001"}, {}},
      {"two", {"10.0.0.1:8001"}, {}},
  };
  for (const auto& c : cases) {
    const std::string label = c.count ? c.count : "(none)";
    pageUrlInfo = HoldN4(NewConfig());
    pageUrlInfo->SetString("sitepageinfo", "website_default", "http://default.example:80");
    SetSites(c.count, c.sites);
    Start();
    fakegrabkit::reset();
    manager->StartWebsiteSpeedTest();
    manager->StartWebsiteSpeedTest();  // once per program: a second call adds nothing
    const std::vector<fakegrabkit::RaceStart> starts = fakegrabkit::starts();
    ASSERT_EQ(starts.size(), 1u) << label;
    EXPECT_EQ(starts[0].servers, c.servers) << label;
    EXPECT_FALSE(starts[0].hasProxy) << label;
    EXPECT_EQ(starts[0].user.softId, 0);
    EXPECT_EQ(starts[0].user.phase, PHASE_WEBSITE);
    EXPECT_EQ(starts[0].user.owner, manager.get());
    EXPECT_EQ(starts[0].result, &CGrabkitMgr::speed_test_result);
    // A refused race leaves the default; nothing became a download process.
    EXPECT_EQ(manager->SiteBaseUrl(), U("http://default.example:80")) << label;
    EXPECT_FALSE(manager->HasProcess(U("0")));
  }
}

TEST_F(WebsiteRaceTest, GoesThroughTheDownloadProxy) {
  SetSites("1", {"10.0.0.1:8001"});
  connectInfo->SetString("proxy", "proxy_type", "socks5");
  connectInfo->SetString("proxy", "ip", "10.9.9.9");
  connectInfo->SetString("proxy", "port", "1080");
  connectInfo->SetString("proxy", "user_name", "user");
  connectInfo->SetString("proxy", "password", "sealed");
  LogCapture log;
  manager->StartWebsiteSpeedTest();
  const std::vector<fakegrabkit::RaceStart> starts = fakegrabkit::starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(starts[0].hasProxy);
  EXPECT_EQ(starts[0].proxyIp, "10.9.9.9");
  EXPECT_EQ(starts[0].proxyPort, 1080);
  EXPECT_EQ(starts[0].proxyUser, "user");
  EXPECT_EQ(starts[0].proxyPassword, "sealed-plain");
  EXPECT_EQ(starts[0].proxyType, ProxyTypeCode("socks5"));
  EXPECT_EQ(log.Count(U("[软件下载]代理连接测速")), 1);
  EXPECT_EQ(log.Count(U("[软件下载]无代理连接测速")), 0);
}

// The winner's address counts, its connection is closed; a failure changes nothing.
TEST_F(WebsiteRaceTest, ResultSetsTheAddressAndClosesTheWinner) {
  manager->StartWebsiteSpeedTest();
  const fakegrabkit::RaceStart start = fakegrabkit::starts().at(0);
  LogCapture log;
  start.result(-1, "", 0, -1, "speedtest process timeout", start.userPointer);
  EXPECT_EQ(manager->SiteBaseUrl(), U("http://默认.example:8080"));
  EXPECT_EQ(log.Count(U("[软件下载]测速返回失败")), 1);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  start.result(pair[0], "10.0.0.7", 8443, 0, nullptr, start.userPointer);
  EXPECT_EQ(manager->SiteBaseUrl(), U("http://10.0.0.7:8443"));
  EXPECT_EQ(log.Count(U("[软件下载]web站点测速，返回成功")), 1);
  char byte;
  EXPECT_EQ(::recv(pair[1], &byte, 1, MSG_DONTWAIT), 0);  // the other end sees the close
  ::close(pair[1]);
}

// ---- over the real grabkit on loopback -------------------------------------------

const std::string kGranted("\0\x5a\0\0\0\0\0\0", 8);

int Socks4Port(const std::string& head) {
  return static_cast<unsigned char>(head[2]) << 8 | static_cast<unsigned char>(head[3]);
}

// A SOCKS4 proxy that answers each destination port by its own script; other
// ports get silence.
proxytest::FakeProxy::Chooser ByPort(std::map<int, std::vector<proxytest::ProxyStep>> scripts) {
  return [scripts](const std::string& head) {
    const auto found = scripts.find(Socks4Port(head));
    return found != scripts.end() ? found->second : std::vector<proxytest::ProxyStep>{proxytest::stall()};
  };
}

std::vector<proxytest::ProxyStep> GrantAfter(int ms) {
  return {proxytest::pause(ms), proxytest::send_bytes(kGranted), proxytest::stall()};
}

class LiveWebsiteRaceTest : public WebsiteRaceTest {
 protected:
  void SetUp() override {
    ::setenv("GRABKIT_RACE_TIMEOUT_MS", "400", 1);
    Start([](CGrabkitMgr::Environment& environment) { environment.grabkit = GrabkitEntries::Library(); });
  }
  void UseProxy(int port) {
    connectInfo->SetString("proxy", "proxy_type", "socks4");
    connectInfo->SetString("proxy", "ip", "127.0.0.1");
    connectInfo->SetString("proxy", "port", QByteArray::number(port).constData());
  }
  bool BaseUrlBecomes(const QString& url) {
    return WaitUntil([&] { return manager->SiteBaseUrl() == url; }, 20000);
  }
};

TEST_F(LiveWebsiteRaceTest, TheFastSiteBecomesTheBaseAddress) {
  proxytest::FakeProxy proxy(9, ByPort({{7001, GrantAfter(1000)}, {7002, GrantAfter(0)}}));
  UseProxy(proxy.port());
  SetSites("3", {"127.0.0.9:7001", "127.0.0.9:7002", "127.0.0.9:7003"});  // 7003 stays silent
  manager->StartWebsiteSpeedTest();
  EXPECT_TRUE(BaseUrlBecomes(U("http://127.0.0.9:7002")));
  // Every connection ends from our side, the winner's too: nobody else would close
  // the stalled sessions.
  ASSERT_TRUE(proxy.wait_for_sessions(3, 20000));
  for (const proxytest::ProxySession& session : proxy.sessions()) EXPECT_TRUE(session.client_closed);
  EXPECT_EQ(manager->SiteBaseUrl(), U("http://127.0.0.9:7002"));
}

TEST_F(LiveWebsiteRaceTest, ARefusedSiteLosesToOneThatListens) {
  httptest::RefusingPort refusing;
  proxytest::FakeProxy site({proxytest::stall()});  // a plain listener
  const QByteArray refused = "127.0.0.1:" + QByteArray::number(refusing.port());
  const QByteArray listening = "127.0.0.1:" + QByteArray::number(site.port());
  SetSites("2", {refused.constData(), listening.constData()});
  manager->StartWebsiteSpeedTest();
  EXPECT_TRUE(BaseUrlBecomes(U("http://") + QString::fromLatin1(listening)));
  ASSERT_TRUE(site.wait_for_sessions(1, 20000));
  EXPECT_TRUE(site.sessions()[0].client_closed);
}

TEST_F(LiveWebsiteRaceTest, NoSiteAnsweringKeepsTheDefault) {
  httptest::RefusingPort refusing;
  proxytest::FakeProxy proxy(9, ByPort({}));
  UseProxy(proxy.port());
  const QByteArray refused = "127.0.0.1:" + QByteArray::number(refusing.port());
  SetSites("2", {"127.0.0.9:7001", refused.constData()});
  LogCapture log;
  manager->StartWebsiteSpeedTest();
  EXPECT_TRUE(WaitUntil([&] { return log.Count(U("[软件下载]测速返回失败")) == 1; }, 20000));
  EXPECT_EQ(manager->SiteBaseUrl(), U("http://默认.example:8080"));
}

}  // namespace
