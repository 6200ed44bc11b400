// The library as the program uses it, through the real proxies on loopback: a
// race through tinyproxy (HTTP CONNECT, with and without Basic authorisation),
// dante-server (SOCKS4, SOCKS5) or microsocks (SOCKS5 with user name and
// password), then a download in several ranges from nginx over the winner's
// socket. A wrong password gets no tunnel: the race reports its time-out. And
// through a scripted SOCKS5 proxy that plays what the real ones do not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "DownloadFixture.h"
#include "DownloadRecorder.h"
#include "FakeProxy.h"
#include "FileList.h"
#include "NginxServer.h"
#include "ProxyDaemon.h"
#include "RaceConfigs.h"
#include "RaceRecorder.h"
#include "TempFiles.h"
#include "http_download_impl.h"

using proxytest::ProxyDaemon;

namespace gktest {
namespace {

struct ProxyCase {
  const char* name;
  ProxyDaemon::Kind kind;
  int type;
  std::string user, password;  // what the proxy wants
  std::string sent_password;   // what the race sends
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

class ThroughProxy : public ::testing::TestWithParam<ProxyCase> {
 protected:
  void SetUp() override {
    ::setenv("GRABKIT_RACE_TIMEOUT_MS", "3000", 1);
    testfiles::make_dirs(www() + "pack");
    testfiles::make_dirs(root_);
    add("big.bin", testfiles::random_bytes(2500000, 31));
    add("small.txt", "a small file through the proxy");
    httptest::NginxServer::Options options;
    options.root = www();
    nginx_ = std::make_unique<httptest::NginxServer>(dir_.path(), options);
    ASSERT_TRUE(nginx_->running()) << nginx_->error_log();
    const ProxyCase& c = GetParam();
    proxy_ = std::make_unique<ProxyDaemon>(c.kind, dir_.path(), c.user, c.password);
    ASSERT_TRUE(proxy_->running()) << proxy_->log();
  }
  void TearDown() override { download_->release(); }

  std::string www() const { return dir_.file("www/"); }
  void add(const std::string& name, const std::string& content) {
    const std::string pack = testfiles::gzip_member(content);
    testfiles::write_file(www() + "pack/" + name + ".rar", pack);
    files_.add(name, "", "pack", name + ".rar", static_cast<int>(pack.size()), testfiles::crc32_of(content));
    contents_.push_back(content);
  }

  // The race through the proxy to nginx.
  RaceResult race(const std::string& password) {
    const ProxyCase& c = GetParam();
    configs_.server("127.0.0.1", nginx_->port()).proxy(c.type, "127.0.0.1", proxy_->port(), c.user, password);
    EXPECT_EQ(new_speed_test()->start_speed_test(configs_.servers(), configs_.count(), configs_.proxy_config(),
                                                 &RaceRecorder::on_result, &races_),
              0);
    EXPECT_TRUE(races_.wait_for_results(1));
    return races_.results().empty() ? RaceResult{-1, "", 0, -2, "", {}} : races_.results()[0];
  }

  testfiles::TempDir dir_;
  const std::string root_ = dir_.file("root/");
  FileList files_;
  std::vector<std::string> contents_;
  std::unique_ptr<httptest::NginxServer> nginx_;
  std::unique_ptr<ProxyDaemon> proxy_;
  RaceConfigs configs_;
  RaceRecorder races_;
  DownloadRecorder recorder_;
  file_download* download_ = new_file_download();
};

TEST_P(ThroughProxy, DownloadsInRangesOverTheWinnersSocket) {
  const ProxyCase& c = GetParam();
  const RaceResult winner = race(c.sent_password);
  ASSERT_TRUE(winner.won()) << winner.error_text << "\n" << proxy_->log();
  EXPECT_EQ(winner.ip, "127.0.0.1");
  EXPECT_EQ(winner.port, nginx_->port());
  int socket = races_.take_winner_socket();
  ASSERT_EQ(download_->start_file_download_process(winner.ip, winner.port, &socket, files_.records(),
                                                   files_.count(), root_.c_str(), &DownloadRecorder::on_progress,
                                                   &DownloadRecorder::on_error, &recorder_),
            0);
  ASSERT_TRUE(recorder_.wait_for_end());
  ASSERT_TRUE(recorder_.errors().empty()) << recorder_.errors()[0].code << "\n" << proxy_->log();
  EXPECT_TRUE(testfiles::read_file(root_ + "big.bin") == contents_[0]);
  EXPECT_EQ(testfiles::read_file(root_ + "small.txt"), contents_[1]);

  // Three ranges of the big pack and the small one, on the one tunnelled connection.
  const auto accesses = nginx_->accesses();
  ASSERT_EQ(accesses.size(), 4u);
  std::set<long> connections;
  for (const auto& a : accesses) {
    connections.insert(a.connection);
    EXPECT_EQ(a.status, 206) << a.request;
  }
  EXPECT_EQ(connections.size(), 1u);
  EXPECT_EQ(accesses[1].range, "bytes=1024000-2047999");
}

// Only the proxies that ask for a password.
using WrongPassword = ThroughProxy;

TEST_P(WrongPassword, GetsNoTunnel) {
  const ProxyCase& c = GetParam();
  const RaceResult result = race(c.password + "-wrong");
  EXPECT_EQ(result.error_code, -1);
  EXPECT_EQ(result.error_text, "speedtest process timeout");
  EXPECT_TRUE(nginx_->accesses().empty());
}

const ProxyCase kTinyproxyBasic{"TinyproxyBasic", ProxyDaemon::Kind::Tinyproxy, 0, "quill", "s3cret", "s3cret"};
const ProxyCase kMicrosocksPassword{"MicrosocksPassword", ProxyDaemon::Kind::Microsocks, 3, "quill", "s3cret",
                                    "s3cret"};
const auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Proxies, ThroughProxy,
                         ::testing::Values(ProxyCase{"Tinyproxy", ProxyDaemon::Kind::Tinyproxy, 0, "", "", ""},
                                           kTinyproxyBasic,
                                           ProxyCase{"DanteSocks4", ProxyDaemon::Kind::Dante, 1, "", "", ""},
                                           ProxyCase{"DanteSocks5", ProxyDaemon::Kind::Dante, 3, "", "", ""},
                                           kMicrosocksPassword),
                         kCaseName);
INSTANTIATE_TEST_SUITE_P(Proxies, WrongPassword, ::testing::Values(kTinyproxyBasic, kMicrosocksPassword), kCaseName);

using ScriptedSocks5 = DownloadFixture;

// Proxy settings without a user name or password have the user name "0", so
// the greeting offers user name and password (02); this proxy chooses none (00)
// and then tunnels to the fake server. The CONNECT request follows the method
// reply straight away, the password never goes out, and the download completes.
TEST_F(ScriptedSocks5, ProxyChoosingNoAuthenticationForOfferedCredentialsTunnelsTheDownload) {
  const std::string content = testfiles::random_bytes(1500000, 42);
  serve("big.bin", "", content);
  const std::string greeting = {5, 1, 2};
  const std::string connect = {5, 1, 0, 1, 127, 0, 0, 1, static_cast<char>(server_.port() >> 8),
                               static_cast<char>(server_.port() & 0xff)};
  proxytest::FakeProxy proxy({proxytest::read_bytes(3), proxytest::send_bytes({5, 0}), proxytest::read_bytes(10),
                              proxytest::send_bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 0}),
                              proxytest::relay_to(server_.port())});
  N4Ref<N4Config> settings = HoldN4(NewConfig());
  settings->SetString("proxy", "ip", "127.0.0.1");
  settings->SetInt("proxy", "port", proxy.port());
  settings->SetInt("proxy", "type", GRABKIT_PROXY_SOCKS5);
  RaceConfigs configs;
  configs.server("127.0.0.1", server_.port());
  RaceRecorder races;
  ASSERT_EQ(new_speed_test()->start_speed_test(configs.servers(), configs.count(), settings.get(),
                                               &RaceRecorder::on_result, &races),
            0);
  ASSERT_TRUE(races.wait_for_results(1));
  ASSERT_TRUE(races.results()[0].won()) << races.results()[0].error_text;
  int socket = races.take_winner_socket();
  ASSERT_EQ(start_on(download_, &socket, files_, root(), recorder_), 0);
  ASSERT_TRUE(recorder_.wait_for_end());
  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_TRUE(testfiles::read_file(root() + "big.bin") == content);
  EXPECT_EQ(server_.requests().size(), 2u);

  download_->release();  // closes the tunnel, which ends the proxy's session
  download_ = nullptr;
  ASSERT_TRUE(proxy.wait_for_sessions(1, 30000));
  const std::string received = proxy.sessions()[0].received;
  EXPECT_EQ(received.substr(0, 13), greeting + connect);
  EXPECT_EQ(received.substr(13, 4), "GET ");
}

}  // namespace
}  // namespace gktest
