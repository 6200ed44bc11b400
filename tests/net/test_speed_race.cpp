// The connect race against real test push servers on loopback.
#include "Eventually.h"
#include "RaceRecorder.h"
#include "RaceServer.h"
#include "n4sdk/n4ref.h"
#include "net/qvx.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

using n4sdk::testserver::TestPushServer;

namespace {

// The four values MainSettings writes into the main config's "speed" section. Mode is written as
// an int and the other three as strings, so the race reads text for the time-out, the rate
// threshold and the multiple.
struct RaceSettings {
  int mode;
  const char* timeout;  // null: the key is missing (3000)
  const char* rateMax;
  const char* multiple;
};
// The server link's values, with the time-out lowered unless the case keeps it.
RaceSettings Link(const char* timeout = "1500", const char* multiple = "10000") {
  // Every case built here uses mode 1 and threshold "0.0". With the default arguments, Link()
  // gives {1, "1500", "0.0", "10000"}, and Link(nullptr) leaves the time-out key unwritten.
  return {1, timeout, "0.0", multiple};
}

// Each call builds a new config, held by the returned N4Ref. The time-out key is written only when
// s.timeout is non-null, which is how a case reaches the missing-key default.
N4Ref<N4Config> MainSettings(const RaceSettings& s) {
  N4Ref<N4Config> main = HoldN4(NewConfig());
  main->SetInt("speed", "speed_mode", s.mode);
  if (s.timeout) main->SetString("speed", "timeout", s.timeout);
  main->SetString("speed", "on_line_rate_max", s.rateMax);
  main->SetString("speed", "on_line_rate_multiple", s.multiple);
  return main;
}

// Converts a UTF-8 literal to GBK bytes through QString, so expected error texts compare byte for
// byte with the strings SpeedErrorText returns.
std::string Gbk(const char* utf8) { return quillon::toGbk(QString::fromUtf8(utf8)).toStdString(); }

// A race object is freed through release() rather than delete, so Race gives unique_ptr this
// deleter.
struct Speedy {
  void operator()(speed* race) const { race->release(); }
};
using Race = std::unique_ptr<speed, Speedy>;

// A race over servers set up from plans, with its recorder.
class RaceRun {
 public:
  // Servers are created in plan order, so plan index i is server i in every report. The second
  // loop runs only after all servers exist, because plan().after may name any index, including a
  // later one. A negative after means no link to another server.
  RaceRun(const RaceSettings& settings, const std::vector<ServerPlan>& plans) {
    main_ = MainSettings(settings);
    for (const ServerPlan& plan : plans) servers_.push_back(std::make_unique<RaceServer>(plan));
    for (auto& server : servers_) {
      if (server->plan().after >= 0) server->ReleaseAfter(servers_[server->plan().after]->settings());
    }
  }

  // The settings pointers go in server order, and the recorder gets the same list before start is
  // called, so it is ready before any callback can fire. Returns start's own result code.
  int Start() {
    std::vector<N4Config*> settings;
    for (auto& server : servers_) settings.push_back(server->settings());
    recorder.Begin(settings);
    return race->start(main_.get(), settings.data(), static_cast<int>(settings.size()), RaceRecorder::OnOk,
                       RaceRecorder::OnFail, &recorder);
  }

  RaceServer& server(size_t i) { return *servers_[i]; }
  size_t size() const { return servers_.size(); }

 private:
  // Members are destroyed in reverse order of declaration: the race first, then the recorder, then
  // main_, and the servers last. The race's connections are therefore gone before their servers
  // shut down.
  std::vector<std::unique_ptr<RaceServer>> servers_;
  N4Ref<N4Config> main_;

 public:
  // Declared last: the race goes first, so nothing reports into a gone recorder.
  RaceRecorder recorder;
  Race race{CreateSpeedTest()};
};

// One row of the table. The winner's atMs must lie in [winAtLeastMs, winBeforeMs). failures needs
// one entry per server, because the test reads c.failures[i] for every server index.
struct RaceCase {
  const char* name;
  RaceSettings settings;
  std::vector<ServerPlan> servers;
  int winner;  // -1: nobody wins
  long long winAtLeastMs;
  long long winBeforeMs;
  std::vector<std::vector<int>> failures;  // per server, the error numbers reported in order
};

// Worked waits, using the multiple x onLine/maxConnection x 1000 rule: the first case gives 10 x
// 1/10 x 1000 = 1000 ms, hence a window of [1000, 7000). The second gives 100 x 0.1 x 1000 = 10000
// ms, cut to 1500. The last two give 10000 x 1/1000 x 1000 = 10000 ms, cut to 3000, both with an
// explicit "3000" and with no key.
const RaceCase kCases[] = {
    {"the only answer with a body wins when its own wait runs out",
     Link("8000", "10"), {Answer(1, 10), Plan(ServerPlan::kEmptyBody)}, 0, 1000, 7000, {{}, {}}},
    {"the race time-out cuts a longer wait",
     Link("1500", "100"), {Answer(1, 10)}, 0, 1500, 6000, {{}}},
    {"a later answer with a lower rate does not replace the candidate",
     Link("8000", "10"), {Answer(1, 10), AnswerAfter(0, 0, 1000)}, 0, 1000, 7000, {{}, {}}},
    {"nobody online on the candidate: it wins at once",
     Link("8000"), {Plan(ServerPlan::kNoAnswer), Answer(0, 1000)}, 1, 0, 6000, {{}, {}}},
    {"no body by the time-out fails every server, a closed one again",
     Link("1500"),
     {Plan(ServerPlan::kNoAnswer), Plan(ServerPlan::kEmptyBody), Plan(ServerPlan::kRefused), Plan(ServerPlan::kMute)},
     -1, 0, 0, {{-4}, {-4}, {-3, -4}, {-4}}},
    {"an answer that does not parse fails its server; the next answer wins",
     Link("8000"), {Plan(ServerPlan::kBadMessage), AnswerAfter(0, 0, 1000)}, 1, 0, 7000, {{-2}, {}}},
    {"a rate below the threshold wins at once and the others are closed",
     {1, "8000", "0.5", "3"}, {Plan(ServerPlan::kNoAnswer), Answer(1, 10), Answer(0, 1000, 4000)}, 1, 0, 6000,
     {{}, {}, {}}},
    {"the real 3000 ms time-out", Link("3000"), {Answer(1, 1000)}, 0, 3000, 9000, {{}}},
    {"a missing time-out setting is 3000 ms", Link(nullptr), {Answer(1, 1000)}, 0, 3000, 9000, {{}}},
};

// Makes gtest print the case's name instead of the raw bytes of the struct.
void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

class RaceCases : public ::testing::TestWithParam<RaceCase> {};

TEST_P(RaceCases, PicksOneServerOrFailsThemAll) {
  const RaceCase& c = GetParam();
  RaceRun run(c.settings, c.servers);
  ASSERT_EQ(run.Start(), 0);

  // Expected report count is every listed failure code plus one for a winner. For example, the
  // all-fail case gives 1 + 1 + 2 + 1 = 5.
  size_t expectedFailures = 0;
  for (const auto& codes : c.failures) expectedFailures += codes.size();
  const size_t expected = expectedFailures + (c.winner >= 0 ? 1 : 0);
  // Waits up to 20 s for at least the expected count. The pause afterwards gives any extra report
  // time to arrive, so the equality check below can catch it.
  ASSERT_TRUE(Eventually([&] { return run.recorder.Count() >= expected; }, 20s));
  std::this_thread::sleep_for(500ms);  // nothing more may follow

  const auto successes = run.recorder.Successes();
  if (c.winner >= 0) {
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0].server, c.winner);
    EXPECT_GE(successes[0].atMs, c.winAtLeastMs);
    EXPECT_LT(successes[0].atMs, c.winBeforeMs);
  } else {
    EXPECT_TRUE(successes.empty());
  }
  for (size_t i = 0; i < run.size(); ++i) {
    SCOPED_TRACE("server " + std::to_string(i));
    std::vector<int> codes;
    for (const auto& failure : run.recorder.Failures(static_cast<int>(i))) {
      codes.push_back(failure.errorNo);
      // Every failure must carry the text that belongs to its number.
      EXPECT_EQ(failure.errorInfo, SpeedErrorText(failure.errorNo));
      if (failure.errorNo == SPEED_TIMEOUT) {
        // Every case's time-out is at least 1500 ms, so no time-out report may come earlier than
        // that.
        EXPECT_GE(failure.atMs, 1500);
      }
    }
    EXPECT_EQ(codes, c.failures[i]);
  }
  // The total number of reports must equal the expected count, so a second success or an unlisted
  // failure makes the case fail.
  EXPECT_EQ(run.recorder.Reports().size(), expected);

  // With a winner every loser is closed on the server side; the winner's link stays.
  // (A run that fails them all keeps its connections until the next start.)
  if (c.winner < 0) return;
  for (size_t i = 0; i < run.size(); ++i) {
    TestPushServer* push = run.server(i).push();
    // Skips servers without a push server, the winner, and kMute plans.
    if (!push || static_cast<int>(i) == c.winner || run.server(i).plan().kind == ServerPlan::kMute) continue;
    EXPECT_TRUE(push->waitForOpenLinks(0, 10s)) << "server " << i << " still has a link";
  }
  EXPECT_EQ(run.server(static_cast<size_t>(c.winner)).push()->openLinks(), 1u);
}

// Builds the test name by turning each non-alphanumeric character into '_', e.g. "the real 3000 ms
// time-out" becomes "the_real_3000_ms_time_out". The cast to unsigned char keeps std::isalnum
// defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Table, RaceCases, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST(SpeedRace, TextsOfTheErrorNumbers) {
  EXPECT_EQ(SpeedErrorText(SPEED_NO_MESSAGE), Gbk("NewESBMessage返回NULL。"));
  EXPECT_EQ(SpeedErrorText(SPEED_BAD_MESSAGE), Gbk("消息解析失败，msg->SetBuffer返回非0。"));
  EXPECT_EQ(SpeedErrorText(SPEED_CLOSED), Gbk("连接已经断开"));
  EXPECT_EQ(SpeedErrorText(SPEED_TIMEOUT), Gbk("测速超时"));
  EXPECT_STREQ(SpeedErrorText(0), "");
}

// The answer's numbers must land in the winner's config: Answer(3, 1000, 30) yields conn_on_line 3
// and max_connection 1000, with speed_time at least 30. The empty-body server gets a speed_time
// but no max_connection.
TEST(SpeedRace, WritesTheLoadResultsAndSendsTheLoadQuery) {
  RaceRun run(Link("8000"), {Answer(3, 1000, 30), Plan(ServerPlan::kEmptyBody)});
  ASSERT_EQ(run.Start(), 0);
  ASSERT_TRUE(Eventually([&] { return !run.recorder.Successes().empty(); }));
  // Server 1 produces no report, so the test polls its config for a result instead of the
  // recorder.
  ASSERT_TRUE(Eventually([&] { return HasResult(run.server(1).settings()); }));

  N4Config* winner = run.server(0).settings();
  EXPECT_GE(winner->GetInt("speed", "speed_time", -1), 30);
  EXPECT_EQ(winner->GetInt("speed", "max_connection", -1), 1000);
  EXPECT_EQ(winner->GetInt("speed", "conn_on_line", -1), 3);
  N4Config* empty = run.server(1).settings();
  EXPECT_GE(empty->GetInt("speed", "speed_time", -1), 0);
  EXPECT_STREQ(empty->GetString("speed", "max_connection", "none"), "none");

  const auto queries = run.server(0).push()->requests(TestPushServer::kLoadQuery);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].kind, 2);
  EXPECT_TRUE(queries[0].bodyValid);
  EXPECT_EQ(queries[0].fields, (std::vector<std::string>{"plugin_id", "function_id"}));
  EXPECT_EQ(queries[0].value("plugin_id"), "n4");
  EXPECT_EQ(queries[0].value("function_id"), "25755");
}

// In mode 0, both answering servers are reported as successes and the silent one fails at the 1500
// ms time-out, for exactly three reports. Answer(5, 10, 20) has a rate equal to the 0.5 threshold
// and is still reported.
TEST(SpeedRace, ModeZeroReportsEveryAnswerAndFailsTheSilentAtTheTimeOut) {
  RaceRun run({0, "1500", "0.5", "3"}, {Answer(5, 10, 20), Answer(0, 1000, 20), Plan(ServerPlan::kNoAnswer)});
  ASSERT_EQ(run.Start(), 0);
  ASSERT_TRUE(Eventually([&] { return run.recorder.Count() >= 3; }));
  std::this_thread::sleep_for(500ms);
  const auto successes = run.recorder.Successes();
  ASSERT_EQ(successes.size(), 2u);
  EXPECT_NE(successes[0].server, successes[1].server);
  EXPECT_LT(successes[0].server, 2);
  EXPECT_LT(successes[1].server, 2);
  const auto failures = run.recorder.Failures(2);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].errorNo, SPEED_TIMEOUT);
  EXPECT_EQ(run.recorder.Count(), 3u);

  // Its handlers were not replaced: a reported connection that closes still says so.
  run.server(0).push()->dropLinks(false);
  ASSERT_TRUE(Eventually([&] { return run.recorder.Failures(0).size() == 1; }));
  EXPECT_EQ(run.recorder.Failures(0)[0].errorNo, SPEED_CLOSED);
}

TEST(SpeedRace, AFallbackLostBeforeItsTimerRunsOutNeverWins) {
  // Its own wait would be 5000 x 1/10000 x 1000 = 500 ms.
  RaceRun run(Link("1500", "5000"), {Answer(1, 10000)});
  ASSERT_EQ(run.Start(), 0);
  // Waits until the answer is written to the server's config, so the drop comes after the server
  // has become the fallback.
  ASSERT_TRUE(Eventually([&] { return HasResult(run.server(0).settings()); }));
  run.server(0).push()->dropLinks(false);
  ASSERT_TRUE(Eventually([&] { return run.recorder.Count() >= 2; }));
  std::this_thread::sleep_for(500ms);  // nothing more may follow

  EXPECT_TRUE(run.recorder.Successes().empty()) << "a closed connection was handed over";
  std::vector<int> codes;
  for (const auto& failure : run.recorder.Failures(0)) codes.push_back(failure.errorNo);
  EXPECT_EQ(codes, (std::vector<int>{SPEED_CLOSED, SPEED_TIMEOUT}));
}

// With no servers, start still returns 0, and nothing is reported even after the 300 ms time-out
// has long passed.
TEST(SpeedRace, ZeroServersReportNothing) {
  RaceRun run(Link("300"), {});
  EXPECT_EQ(run.Start(), 0);
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(run.recorder.Count(), 0u);
}

// A null settings entry makes start return -1. An unusable entry at index 1 makes it return -2
// after index 0's connection has already been made.
TEST(SpeedRace, StartStopsAtAConnectionThatCannotBeMadeOrRefusesConnect) {
  RaceServer good(Answer(1, 10)), silent(Plan(ServerPlan::kNoAnswer));
  const N4Ref<N4Config> unusable = ServerSettings("");
  const N4Ref<N4Config> main = MainSettings(Link("300", "10"));
  RaceRecorder recorder;
  Race race(CreateSpeedTest());
  N4Config* none[] = {nullptr};
  EXPECT_EQ(race->start(main.get(), none, 1, RaceRecorder::OnOk, RaceRecorder::OnFail, &recorder), -1);

  // The connections made before the refusal stay in the run: an answer still wins.
  N4Config* servers[] = {good.settings(), unusable.get()};
  recorder.Begin({servers[0], servers[1]});
  EXPECT_EQ(race->start(main.get(), servers, 2, RaceRecorder::OnOk, RaceRecorder::OnFail, &recorder), -2);
  ASSERT_TRUE(Eventually([&] { return recorder.Count() >= 1; }));
  ASSERT_EQ(recorder.Successes().size(), 1u);
  EXPECT_EQ(recorder.Successes()[0].server, 0);

  // But timer 1 does not start: a server that never answers is never timed out.
  N4Config* quiet[] = {silent.settings(), unusable.get()};
  recorder.Begin({quiet[0], quiet[1]});
  EXPECT_EQ(race->start(main.get(), quiet, 2, RaceRecorder::OnOk, RaceRecorder::OnFail, &recorder), -2);
  // Waits until the silent server has received its load query, then 1000 ms, well past the 300 ms
  // time-out, and expects no report at all.
  ASSERT_TRUE(silent.push()->waitForRequests(TestPushServer::kLoadQuery, 1, 10s));
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(recorder.Count(), 0u);
}

// A slow answer that never comes while the test runs: the new start, or the stop,
// certainly comes before it, however slow the machine.
constexpr int kNeverInTime = 600000;

// The first run's server delays its answer far beyond the test's length, so any report in the
// first recorder could only come from the discarded run.
TEST(SpeedRace, ANewStartDiscardsThePreviousRun) {
  RaceServer slow(Answer(0, 1000, kNeverInTime));
  RaceServer quick(Answer(0, 1000, 100));
  const N4Ref<N4Config> main = MainSettings(Link("5000"));
  RaceRecorder first, second;
  Race race(CreateSpeedTest());
  N4Config* one[] = {slow.settings()};
  first.Begin({slow.settings()});
  ASSERT_EQ(race->start(main.get(), one, 1, RaceRecorder::OnOk, RaceRecorder::OnFail, &first), 0);
  ASSERT_TRUE(slow.push()->waitForRequests(TestPushServer::kLoadQuery, 1, 10s));

  N4Config* other[] = {quick.settings()};
  second.Begin({quick.settings()});
  ASSERT_EQ(race->start(main.get(), other, 1, RaceRecorder::OnOk, RaceRecorder::OnFail, &second), 0);
  ASSERT_TRUE(Eventually([&] { return second.Count() >= 1; }));
  std::this_thread::sleep_for(1000ms);  // nothing more may follow

  EXPECT_EQ(first.Count(), 0u);
  ASSERT_EQ(second.Successes().size(), 1u);
  EXPECT_EQ(second.Successes()[0].server, 0);
  EXPECT_EQ(second.Count(), 1u);
  // Discarding the first run must also close its connection on the server side.
  EXPECT_TRUE(slow.push()->waitForOpenLinks(0, 10s));
}

// After stop, no report may arrive even once the 600 ms time-out has passed, and the server's link
// must close.
TEST(SpeedRace, StopEndsTheRunWithoutReports) {
  RaceServer slow(Answer(0, 1000, kNeverInTime));
  const N4Ref<N4Config> main = MainSettings(Link("600"));
  RaceRecorder recorder;
  Race race(CreateSpeedTest());
  N4Config* one[] = {slow.settings()};
  recorder.Begin({slow.settings()});
  ASSERT_EQ(race->start(main.get(), one, 1, RaceRecorder::OnOk, RaceRecorder::OnFail, &recorder), 0);
  ASSERT_TRUE(slow.push()->waitForRequests(TestPushServer::kLoadQuery, 1, 10s));
  EXPECT_EQ(race->stop(), 0);
  std::this_thread::sleep_for(1200ms);  // past the run's time-out
  EXPECT_EQ(recorder.Count(), 0u);
  EXPECT_TRUE(slow.push()->waitForOpenLinks(0, 10s));
}

// The setters return 0 for a connection made by CreateConnection and -1 for one made by
// NewConnection. Once the created connection is released they return -1 too; this is polled
// because it need not happen at once.
TEST(SpeedRace, HandlerSettersKnowOnlyTheRaceConnections) {
  RaceServer server(Answer(0, 1000));
  N4Connection* connection = CreateConnection(server.settings());
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(SetReadyHandler(connection, nullptr, nullptr), 0);
  EXPECT_EQ(SetErrorHandler(connection, nullptr, nullptr), 0);
  connection->Release();  // never connected: freed, and then forgotten
  EXPECT_TRUE(Eventually([&] { return SetCloseHandler(connection, nullptr, nullptr) == -1; }));

  N4Connection* foreign = NewConnection(server.settings());
  foreign->AddRef();
  EXPECT_EQ(SetReceiveHandler(foreign, nullptr, nullptr), -1);
  foreign->Release();
  EXPECT_EQ(CreateConnection(nullptr), nullptr);
}

// Thirty rounds, each sleeping 0 to 5 ms (i % 6) before the race is freed at the end of the loop
// body. The one recorder outlives every race.
TEST(SpeedRace, ReleasedWhileAnswersArrive) {
  // Each race is freed while its connections may still be reporting.
  RaceServer a(Answer(0, 1000)), b(Answer(0, 1000)), c(Plan(ServerPlan::kRefused));
  const N4Ref<N4Config> main = MainSettings(Link("1000"));
  RaceRecorder recorder;
  for (int i = 0; i < 30; ++i) {
    Race race(CreateSpeedTest());
    N4Config* servers[] = {a.settings(), b.settings(), c.settings()};
    recorder.Begin({servers[0], servers[1], servers[2]});
    ASSERT_EQ(race->start(main.get(), servers, 3, RaceRecorder::OnOk, RaceRecorder::OnFail, &recorder), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 6));
  }
}

}  // namespace
