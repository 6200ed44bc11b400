// Many races on one race object, with answers arriving together, links dropped at
// any moment (also while answering) and new starts in the middle of runs. Each run
// reports at most one success and nothing after the next start has returned; a run
// left to finish reports exactly one success or a time-out for every server. Runs
// under TSan; the watchdog turns a deadlock into a failure.
#include "Eventually.h"
#include "RaceServer.h"
#include "n4sdk/n4packer.h"
#include "n4sdk/n4ref.h"
#include "net/qvx.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// Aborts the binary when it is still armed after `limit`: a deadlock becomes a
// failure with a message instead of a hang.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, const char* what)
      : thread_([this, limit, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!disarmed_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "deadlock: %s did not end within %llds\n", what,
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    disarmed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable disarmed_;
  bool done_ = false;
  std::thread thread_;
};

constexpr int kServers = 3;

struct RunRecord {
  int run = 0;
  std::atomic<int> successes{0};
  std::array<std::atomic<int>, kServers> timeouts{};
  std::atomic<int> late{0};  // reports after the next start had returned
  std::array<N4Config*, kServers> servers{};
};

std::atomic<int> g_returned{0};  // the last run whose start has returned

int ServerOf(RunRecord* record, N4Config* settings) {
  for (int i = 0; i < kServers; ++i) {
    if (record->servers[static_cast<size_t>(i)] == settings) return i;
  }
  return -1;
}

int OnOk(N4Config*, N4Connection*, N4Config*, void* user) {
  auto* record = static_cast<RunRecord*>(user);
  if (record->run < g_returned.load()) ++record->late;
  ++record->successes;
  return 0;
}

void OnFail(N4Connection*, N4Config* settings, void* user) {
  auto* record = static_cast<RunRecord*>(user);
  if (record->run < g_returned.load()) ++record->late;
  const int server = ServerOf(record, settings);
  if (server >= 0 && settings->GetInt("speed", "error_no", 0) == SPEED_TIMEOUT) {
    ++record->timeouts[static_cast<size_t>(server)];
  }
}

TEST(SpeedRaceStress, RunsStayApart) {
  // One server wins at once (rate below the threshold), one becomes a fallback with
  // a short wait, one answers without a body: the order of the answers decides.
  RaceServer now(Answer(0, 1000, 2)), soon(Answer(1, 1000)), empty(Plan(ServerPlan::kEmptyBody));
  RaceServer* servers[] = {&now, &soon, &empty};
  const N4Ref<N4Config> main = HoldN4(NewConfig());
  main->SetInt("speed", "speed_mode", 1);
  main->SetString("speed", "timeout", "250");
  main->SetString("speed", "on_line_rate_max", "0.0005");
  main->SetString("speed", "on_line_rate_multiple", "100");

  std::atomic<bool> stop{false};
  std::thread chaos([&] {
    std::mt19937 random(7);
    while (!stop) {
      servers[random() % kServers]->push()->dropLinks(random() % 2 == 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
    }
  });

  constexpr int kRuns = 60;
  std::vector<std::unique_ptr<RunRecord>> records;
  std::vector<bool> finished(kRuns, false);
  {
    const Watchdog watchdog(std::chrono::seconds(240), "the race runs");
    speed* race = CreateSpeedTest();
    std::mt19937 random(11);
    for (int run = 1; run <= kRuns; ++run) {
      auto record = std::make_unique<RunRecord>();
      record->run = run;
      N4Config* settings[kServers];
      for (int i = 0; i < kServers; ++i) {
        settings[i] = record->servers[static_cast<size_t>(i)] = servers[i]->settings();
      }
      RunRecord* user = record.get();
      records.push_back(std::move(record));
      EXPECT_EQ(race->start(main.get(), settings, kServers, OnOk, OnFail, user), 0);
      g_returned = run;
      if (run % 4 == 0) {
        // Left to finish: a success, or every server timed out.
        EXPECT_TRUE(Eventually([user] {
          int timedOut = 0;
          for (const auto& count : user->timeouts) timedOut += count.load() > 0;
          return user->successes.load() > 0 || timedOut == kServers;
        })) << "run " << run << " did not end";
        finished[static_cast<size_t>(run - 1)] = true;
      } else {
        // Often right when an answer, the fallback's wait (~100 ms) or timer 1
        // (250 ms) is due.
        static const int kAround[] = {0, 0, 100, 250};
        std::this_thread::sleep_for(std::chrono::milliseconds(kAround[random() % 4] + random() % 8));
      }
    }
    race->release();
  }
  stop = true;
  chaos.join();

  int decided = 0;
  for (int run = 1; run <= kRuns; ++run) {
    const RunRecord& r = *records[static_cast<size_t>(run - 1)];
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(r.late.load(), 0);
    EXPECT_LE(r.successes.load(), 1);
    if (!finished[static_cast<size_t>(run - 1)]) continue;
    ++decided;
    int timedOut = 0;
    for (const auto& count : r.timeouts) {
      EXPECT_LE(count.load(), 1);
      timedOut += count.load();
    }
    if (r.successes == 1) {
      EXPECT_EQ(timedOut, 0);
    } else {
      EXPECT_EQ(timedOut, kServers);
    }
  }
  EXPECT_EQ(decided, kRuns / 4);
}

// A winner lost at the moment it is handed over: the success callback (as the server
// link's does) takes the connection over and installs handlers of its own, but the
// connection closes, or receives bytes that are no message, while the callback runs.
// The middleware may then have copied the race's handlers already; the new owner
// must still hear of it, exactly once, and the race must neither report the winner
// failed nor close it.
struct HandOver {
  RaceServer* server = nullptr;
  bool badMessage = false;  // lost through a bad message, else through a close
  size_t subscribesBefore = 0;
  std::atomic<int> successes{0};
  std::atomic<bool> won{false};
  std::atomic<int> failuresAfterWin{0};
  std::atomic<int> ownerHeard{0};
};

void OwnerClosed(N4Connection*, N4Config*, void* context) { ++static_cast<HandOver*>(context)->ownerHeard; }
void OwnerFailed(N4Connection*, int, const char*, void* context) { ++static_cast<HandOver*>(context)->ownerHeard; }
void OwnerReceived(N4Connection*, N4Message*, void*) {}

// A subscription request; the server is scripted to answer it with a bad message.
void SendSubscribe(N4Connection* connection) {
  const N4Ref<N4Message> message = HoldN4(NewESBMessage(1));
  const N4Ref<N4Packer> packer = HoldN4(NewPacker(32));
  message->Prepare(0, n4sdk::testserver::TestPushServer::kSubscribe);
  packer->Begin();
  packer->DefineField("c_oper", 'S', 255, 4);
  packer->AppendString("1");
  packer->End();
  message->GetItem(TAG_MESSAGE_BODY)->SetRawData(packer->GetBuffer(), packer->GetLength());
  connection->Send(message.get(), 0, 0x101);
}

int TakeOver(N4Config*, N4Connection* connection, N4Config*, void* user) {
  auto* h = static_cast<HandOver*>(user);
  ++h->successes;
  h->won = true;
  auto* push = h->server->push();
  if (h->badMessage) {
    SendSubscribe(connection);
    EXPECT_TRUE(push->waitForRequests(n4sdk::testserver::TestPushServer::kSubscribe, h->subscribesBefore + 1, 10s));
  } else {
    push->dropLinks(false);
    EXPECT_TRUE(push->waitForOpenLinks(0, 10s));
  }
  // Time for the middleware to pick the news up while the race's handlers are in place.
  std::this_thread::sleep_for(2ms);
  SetCloseHandler(connection, OwnerClosed, h);
  SetReceiveHandler(connection, OwnerReceived, h);
  SetErrorHandler(connection, OwnerFailed, h);
  return 0;
}

void Failed(N4Connection*, N4Config*, void* user) {
  auto* h = static_cast<HandOver*>(user);
  if (h->won) ++h->failuresAfterWin;
}

TEST(SpeedRaceStress, AWinnerLostAtTheHandOverReachesItsNewOwner) {
  // The server link's settings: nobody online, so the win comes from timer 2's
  // thread at once, while the middleware's thread may be reading the connection.
  RaceServer server(Answer(0, 1000));
  server.push()->script(n4sdk::testserver::TestPushServer::kSubscribe,
                        n4sdk::testserver::FunctionScript{n4sdk::testserver::Reply::kBadMessage, 0});
  const N4Ref<N4Config> main = HoldN4(NewConfig());
  main->SetInt("speed", "speed_mode", 1);
  main->SetString("speed", "timeout", "3000");
  main->SetString("speed", "on_line_rate_max", "0.0");
  main->SetString("speed", "on_line_rate_multiple", "10000");

  constexpr int kRounds = 25;
  std::vector<std::unique_ptr<HandOver>> handOvers;
  const Watchdog watchdog(std::chrono::seconds(240), "the hand-overs");
  speed* race = CreateSpeedTest();
  for (int round = 0; round < 2 * kRounds; ++round) {
    auto h = std::make_unique<HandOver>();
    h->server = &server;
    h->badMessage = round % 2 == 1;
    h->subscribesBefore = server.push()->requests(n4sdk::testserver::TestPushServer::kSubscribe).size();
    HandOver* user = h.get();
    handOvers.push_back(std::move(h));
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + (user->badMessage ? ", bad message" : ", closed"));
    N4Config* servers[] = {server.settings()};
    ASSERT_EQ(race->start(main.get(), servers, 1, TakeOver, Failed, user), 0);
    ASSERT_TRUE(Eventually([&] { return user->ownerHeard.load() >= 1; })) << "the new owner never heard of it";
    EXPECT_EQ(user->successes.load(), 1);
    EXPECT_EQ(user->failuresAfterWin.load(), 0) << "the race reported its winner failed";
  }
  race->release();
  for (const auto& h : handOvers) EXPECT_EQ(h->ownerHeard.load(), 1);
}

}  // namespace
