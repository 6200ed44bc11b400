// The connect race: who wins and when, what a loser and a stopped race do, the
// time-out and a late winner, refused and unset candidates, the copy of the
// caller's settings, a candidate connected at once (through a connector of the
// test's own: on loopback a connect always completes later), and the end of
// every race in cleanup.
//
// Candidates are made slow or silent through one scripted SOCKS4 proxy that picks
// each one's script by the destination port in its request: on loopback the
// kernel completes a TCP connect even when nobody accepts, so only a handshake
// can keep a candidate waiting.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <ace/SOCK_Connector.h>

#include "AceLog.h"
#include "CandidateConnector.h"
#include "ChildProcess.h"
#include "EchoServer.h"
#include "FakeProxy.h"
#include "HttpSpeedTest.h"
#include "Loopback.h"
#include "LibraryLifecycle.h"
#include "PollUntil.h"
#include "RaceConfigs.h"
#include "RaceRecorder.h"

using namespace proxytest;

namespace gktest {
namespace {

const char kTimeOut[] = "speedtest process timeout";
const char kTarget[] = "127.0.0.9";  // only ever named to the fake proxy
const std::string kGranted("\0\x5a\0\0\0\0\0\0", 8);

using httptest::RefusingPort;

// The destination port of a SOCKS4 request.
int socks4_port(const std::string& head) {
  return static_cast<unsigned char>(head[2]) << 8 | static_cast<unsigned char>(head[3]);
}

// A SOCKS4 proxy whose answer to each destination port is its own script; a
// port without one gets silence.
FakeProxy::Chooser by_port(std::map<int, std::vector<ProxyStep>> scripts) {
  return [scripts](const std::string& head) {
    const auto found = scripts.find(socks4_port(head));
    return found != scripts.end() ? found->second : std::vector<ProxyStep>{stall()};
  };
}

std::vector<ProxyStep> grant(ProxyStep then = echo()) { return {send_bytes(kGranted), then}; }

// Granted once the race has reached a state: a proxy that is too late for it.
std::vector<ProxyStep> grant_when(std::function<bool()> ready, ProxyStep then = echo()) {
  return {pause_until(std::move(ready)), send_bytes(kGranted), then};
}

bool echoes(int fd) {
  if (::send(fd, "ping", 4, MSG_NOSIGNAL) != 4) return false;
  std::string in;
  while (in.size() < 4) {
    pollfd p{fd, POLLIN, 0};
    char buf[8];
    if (::poll(&p, 1, 10000) != 1) return false;
    const ssize_t got = ::recv(fd, buf, 4 - in.size(), 0);
    if (got <= 0) return false;
    in.append(buf, static_cast<std::size_t>(got));
  }
  return in == "ping";
}

class Race : public ::testing::Test {
 protected:
  void SetUp() override {
    // Long enough for any handshake with the local proxy to beat it, however
    // loaded the machine; the tests about the time-out itself shorten it.
    ::setenv("GRABKIT_RACE_TIMEOUT_MS", std::to_string(testwait::Scaled(std::chrono::seconds(10)).count()).c_str(), 1);
    mark_ = AceLog::mark();
  }

  int start(speed_test* race, RaceConfigs& configs) {
    return race->start_speed_test(configs.servers(), configs.count(), configs.proxy_config(),
                                  &RaceRecorder::on_result, &recorder_);
  }
  // Waits for `count` time-outs of `race` to have passed (their log lines).
  bool timed_out(const speed_test* race, int count = 1) {
    return AceLog::wait_for(time_out_line(race), mark_, 30000, count);
  }
  static std::string time_out_line(const speed_test* race) {
    char line[64];
    std::snprintf(line, sizeof line, "<HttpSpeedTest> %p time-out", static_cast<const void*>(race));
    return line;
  }

  // The race has reported a result.
  std::function<bool()> decided() {
    return [this] { return !recorder_.results().empty(); };
  }

  std::size_t mark_ = 0;
  RaceRecorder recorder_;
};

TEST_F(Race, FirstThroughWinsAndLaterOnesAreClosed) {
  FakeProxy proxy(9, by_port({{7001, grant()}, {7002, grant_when(decided(), stall())}}));
  RaceConfigs configs;
  configs.server(kTarget, 7003).server(kTarget, 7002).server(kTarget, 7001);  // 7003 never answers
  configs.proxy(1, "127.0.0.1", proxy.port());
  speed_test* race = HttpSpeedTest::create();
  ASSERT_EQ(start(race, configs), 0);

  ASSERT_TRUE(recorder_.wait_for_results(1));
  const RaceResult winner = recorder_.results()[0];
  ASSERT_TRUE(winner.won()) << AceLog::since(mark_);
  EXPECT_EQ(winner.ip, kTarget);
  EXPECT_EQ(winner.port, 7001);
  EXPECT_NE(winner.thread, std::this_thread::get_id());
  EXPECT_TRUE(echoes(winner.socket));
  // The slow one and the silent one lost, their handshakes given up when the
  // race was decided: the proxy's sessions with them ended when their clients
  // went (nobody else would close the silent one).
  ASSERT_TRUE(proxy.wait_for_sessions(2, 20000)) << AceLog::since(mark_);
  std::set<int> closed;
  for (const ProxySession& session : proxy.sessions()) {
    EXPECT_TRUE(session.client_closed);
    closed.insert(socks4_port(session.received));
  }
  EXPECT_EQ(closed, (std::set<int>{7002, 7003}));
  ASSERT_TRUE(timed_out(race));
  EXPECT_EQ(recorder_.results().size(), 1u);
}

TEST_F(Race, NobodyInTimeGivesOneTimeOutThenTheLateWinner) {
  ::setenv("GRABKIT_RACE_TIMEOUT_MS", "300", 1);
  speed_test* race = HttpSpeedTest::create();
  const std::string timed_out_line = time_out_line(race);
  FakeProxy proxy(9, by_port({{7001, grant_when([&] { return AceLog::wait_for(timed_out_line, mark_, 0); })}}));
  RaceConfigs configs;
  configs.server(kTarget, 7002).server(kTarget, 7001).proxy(1, "127.0.0.1", proxy.port());
  ASSERT_EQ(start(race, configs), 0);

  ASSERT_TRUE(recorder_.wait_for_results(2));
  const auto results = recorder_.results();
  EXPECT_EQ(results[0].socket, -1);
  EXPECT_EQ(results[0].ip, "");
  EXPECT_EQ(results[0].port, 0);
  EXPECT_EQ(results[0].error_code, -1);
  EXPECT_EQ(results[0].error_text, kTimeOut);
  ASSERT_TRUE(results[1].won());
  EXPECT_EQ(results[1].port, 7001);
  EXPECT_EQ(results[1].error_text, "(null)");
  EXPECT_TRUE(echoes(results[1].socket));
}

TEST_F(Race, StoppedBeforeAnyResultReportsNothing) {
  std::atomic<bool> stopped{false};
  FakeProxy proxy(9, by_port({{7001, grant_when([&] { return stopped.load(); }, stall())}}));
  RaceConfigs configs;
  configs.server(kTarget, 7001).proxy(1, "127.0.0.1", proxy.port());
  speed_test* race = HttpSpeedTest::create();
  ASSERT_EQ(start(race, configs), 0);
  EXPECT_EQ(race->stop_speed_test(), 0);
  stopped = true;
  // The candidate was closed, whether its handshake had begun or not.
  ASSERT_TRUE(proxy.wait_for_sessions(1, 20000));
  EXPECT_TRUE(proxy.sessions()[0].client_closed);
  ASSERT_TRUE(timed_out(race));
  EXPECT_TRUE(recorder_.results().empty());
}

// A stop from another thread reaches handshakes under way on the reactor thread:
// a proxy that never answers does not keep its connection.
TEST_F(Race, StopGivesUpHandshakesUnderWay) {
  FakeProxy proxy(9, by_port({}));  // silent for every destination
  RaceConfigs configs;
  configs.server(kTarget, 7001).server(kTarget, 7002).proxy(1, "127.0.0.1", proxy.port());
  speed_test* race = HttpSpeedTest::create();
  ASSERT_EQ(start(race, configs), 0);
  ASSERT_TRUE(AceLog::wait_for("awaiting connect", mark_, 30000, 2)) << AceLog::since(mark_);
  ASSERT_TRUE(timed_out(race));
  EXPECT_FALSE(proxy.wait_for_sessions(1, 200));  // the time-out closes nothing
  EXPECT_EQ(race->stop_speed_test(), 0);
  ASSERT_TRUE(proxy.wait_for_sessions(2, 20000)) << AceLog::since(mark_);
  for (const ProxySession& session : proxy.sessions()) EXPECT_TRUE(session.client_closed);
  EXPECT_TRUE(AceLog::wait_for("the race is over: connection closed", mark_, 30000, 2)) << AceLog::since(mark_);
  ASSERT_EQ(recorder_.results().size(), 1u);
  EXPECT_EQ(recorder_.results()[0].error_text, kTimeOut);
}

// The result callback runs under the race's lock, which it takes again here.
TEST_F(Race, TheResultCallbackMayStopItsOwnRace) {
  FakeProxy proxy(9, by_port({{7001, grant()}, {7002, grant_when(decided(), stall())}}));
  RaceConfigs configs;
  configs.server(kTarget, 7001).server(kTarget, 7002).proxy(1, "127.0.0.1", proxy.port());
  speed_test* race = HttpSpeedTest::create();
  std::atomic<int> stopped{-1};
  recorder_.set_hook([&](const RaceResult&) { stopped = race->stop_speed_test(); });
  ASSERT_EQ(start(race, configs), 0);
  ASSERT_TRUE(recorder_.wait_for_results(1));
  EXPECT_EQ(stopped, 0);
  EXPECT_TRUE(recorder_.results()[0].won());
  ASSERT_TRUE(proxy.wait_for_sessions(1, 20000));
  ASSERT_TRUE(timed_out(race));
  EXPECT_EQ(recorder_.results().size(), 1u);
}

TEST_F(Race, ADecidedRaceReportsNoSecondWinner) {
  FakeProxy proxy(9, by_port({{7001, grant(stall())}}));
  RaceConfigs configs;
  configs.server(kTarget, 7001).proxy(1, "127.0.0.1", proxy.port());
  speed_test* race = HttpSpeedTest::create();
  ASSERT_EQ(start(race, configs), 0);
  ASSERT_TRUE(recorder_.wait_for_results(1));
  ::close(recorder_.take_winner_socket());
  ASSERT_TRUE(proxy.wait_for_sessions(1, 20000));
  // Started again: the candidate connects and comes through, and loses.
  ASSERT_EQ(start(race, configs), 0);
  ASSERT_TRUE(proxy.wait_for_sessions(2, 20000));
  EXPECT_TRUE(proxy.sessions()[1].client_closed);
  ASSERT_TRUE(timed_out(race, 2));
  EXPECT_EQ(recorder_.results().size(), 1u);
}

// Direct candidates: refused ports and unset addresses drop out with their log
// lines; the one that answers wins with its address as configured.
TEST_F(Race, RefusedAndUnsetCandidatesDropOut) {
  RefusingPort refusing;
  EchoServer echo(EchoServer::Kind::Tcp);
  RaceConfigs configs;
  configs.server("127.0.0.1", refusing.port()).server("0.0.0.0", echo.port()).server("", echo.port());
  configs.server("localhost", echo.port());
  ASSERT_EQ(start(HttpSpeedTest::create(), configs), 0);
  ASSERT_TRUE(recorder_.wait_for_results(1));
  const RaceResult winner = recorder_.results()[0];
  ASSERT_TRUE(winner.won()) << AceLog::since(mark_);
  EXPECT_EQ(winner.ip, "localhost");
  EXPECT_EQ(winner.port, echo.port());
  EXPECT_TRUE(echoes(winner.socket));
  const std::string log = AceLog::since(mark_);
  EXPECT_NE(log.find("connect to 127.0.0.1:" + std::to_string(refusing.port()) + " error, Connection refused"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("server 1 has no address"), std::string::npos) << log;
  EXPECT_NE(log.find("server 2 has no address"), std::string::npos) << log;
}

TEST_F(Race, OnlyRefusedCandidatesGiveTheTimeOut) {
  ::setenv("GRABKIT_RACE_TIMEOUT_MS", "300", 1);
  RefusingPort a, b;
  RaceConfigs configs;
  configs.server("127.0.0.1", a.port()).server("127.0.0.1", b.port());
  ASSERT_EQ(start(HttpSpeedTest::create(), configs), 0);
  ASSERT_TRUE(recorder_.wait_for_results(1));
  EXPECT_EQ(recorder_.results()[0].error_text, kTimeOut);
}

// The "speed_test" address, when set, is the one raced and reported.
TEST_F(Race, SpeedTestSectionIsRacedAndReported) {
  RefusingPort refusing;
  EchoServer echo(EchoServer::Kind::Tcp);
  RaceConfigs configs;
  configs.server("127.0.0.1", refusing.port()).speed_test("localhost", echo.port());
  ASSERT_EQ(start(HttpSpeedTest::create(), configs), 0);
  ASSERT_TRUE(recorder_.wait_for_results(1));
  EXPECT_EQ(recorder_.results()[0].ip, "localhost");
  EXPECT_EQ(recorder_.results()[0].port, echo.port());
}

// A proxy of type "none" (4): the servers are reached directly.
TEST_F(Race, ProxyOfTypeNoneConnectsDirectly) {
  FakeProxy proxy({stall()});
  EchoServer echo(EchoServer::Kind::Tcp);
  RaceConfigs configs;
  configs.server("127.0.0.1", echo.port()).proxy(4, "127.0.0.1", proxy.port());
  ASSERT_EQ(start(HttpSpeedTest::create(), configs), 0);
  ASSERT_TRUE(recorder_.wait_for_results(1));
  ASSERT_TRUE(recorder_.results()[0].won());
  EXPECT_EQ(recorder_.results()[0].port, echo.port());
  EXPECT_EQ(proxy.accepted(), 0u);
}

// The race keeps its own copy: the caller may free its settings at once.
TEST_F(Race, SettingsMayGoAsSoonAsTheRaceIsStarted) {
  std::atomic<bool> cleared{false};
  FakeProxy proxy(9, by_port({{7001, grant_when([&] { return cleared.load(); })}}));
  RaceConfigs configs;
  configs.server(kTarget, 7001).proxy(1, "127.0.0.1", proxy.port());
  ASSERT_EQ(start(HttpSpeedTest::create(), configs), 0);
  configs.clear();
  cleared = true;
  ASSERT_TRUE(recorder_.wait_for_results(1));
  ASSERT_TRUE(recorder_.results()[0].won()) << AceLog::since(mark_);
  EXPECT_EQ(recorder_.results()[0].ip, kTarget);
  EXPECT_EQ(recorder_.results()[0].port, 7001);
}

// Connects at once, as a connect on another system may: a blocking connect,
// then the handler's open(), as ACE's connector does for a connection that
// stood straight away.
class ImmediateConnector final : public CandidateConnector {
 public:
  int connect(ProxyHandler* handler, const ACE_INET_Addr& address, const ACE_Time_Value&) override {
    ++calls;
    ACE_SOCK_Connector connector;
    if (connector.connect(handler->peer(), address) != 0) return -1;
    handler->open(nullptr);
    return 0;
  }
  std::atomic<int> calls{0};
};

TEST_F(Race, ConnectedAtOnceEndsThePassButStillTimesOut) {
  ::setenv("GRABKIT_RACE_TIMEOUT_MS", "300", 1);
  FakeProxy proxy(9, by_port({}));  // silent to everyone
  RaceConfigs configs;
  configs.server(kTarget, 7001).server(kTarget, 7002).proxy(1, "127.0.0.1", proxy.port());
  auto connector = std::make_unique<ImmediateConnector>();
  ImmediateConnector* const seen = connector.get();
  ASSERT_EQ(start(HttpSpeedTest::create(std::move(connector)), configs), 0);
  ASSERT_TRUE(recorder_.wait_for_results(1));
  EXPECT_EQ(recorder_.results()[0].error_text, kTimeOut);
  EXPECT_EQ(seen->calls, 1);
  EXPECT_NE(AceLog::since(mark_).find("Connection connected ok right now"), std::string::npos);
}

TEST_F(Race, ConnectedAtOnceDirectlyWinsAtOnce) {
  EchoServer echo(EchoServer::Kind::Tcp);
  RaceConfigs configs;
  configs.server("127.0.0.1", echo.port()).server("127.0.0.1", echo.port());
  auto connector = std::make_unique<ImmediateConnector>();
  ImmediateConnector* const seen = connector.get();
  speed_test* race = HttpSpeedTest::create(std::move(connector));
  ASSERT_EQ(start(race, configs), 0);
  ASSERT_TRUE(recorder_.wait_for_results(1));
  EXPECT_TRUE(recorder_.results()[0].won());
  ASSERT_TRUE(timed_out(race));
  EXPECT_EQ(recorder_.results().size(), 1u);
  EXPECT_EQ(seen->calls, 1);
}

// Child: a race won, one still shaking hands and one waiting for its time-out,
// then the library's end frees them all; the winner's socket stays the caller's.
TEST(RaceEnd, DISABLED_CleanupFreesRacesChild) {
  FakeProxy proxy(9, by_port({{7001, grant()}}));
  RaceConfigs configs;
  configs.server(kTarget, 7001).server(kTarget, 7002).proxy(1, "127.0.0.1", proxy.port());
  RaceRecorder recorder;
  ASSERT_EQ(HttpSpeedTest::create()->start_speed_test(configs.servers(), configs.count(), configs.proxy_config(),
                                                      &RaceRecorder::on_result, &recorder),
            0);
  ASSERT_TRUE(recorder.wait_for_results(1));
  ASSERT_TRUE(recorder.results()[0].won());
  const int winner = recorder.take_winner_socket();
  ASSERT_EQ(grabkit::library_cleanup(), 0);
  EXPECT_TRUE(echoes(winner));
  ::close(winner);
}

TEST(RaceEnd, CleanupFreesRaces) {
  const ChildOutcome child = run_test_in_child("RaceEnd.DISABLED_CleanupFreesRacesChild", {}, nullptr, 60000);
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.status, 0);
}

}  // namespace
}  // namespace gktest
