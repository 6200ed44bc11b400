// Many races on one race object, with answers arriving together, links dropped at
// any moment (also while answering) and new starts in the middle of runs. Each run
// reports at most one success and nothing after the next start has returned; a run
// left to finish reports exactly one success or a time-out for every server. Runs
// under TSan; the watchdog turns a deadlock into a failure.
#include "Eventually.h"
#include "RaceServer.h"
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
        // Left to finish: past timer 1 and the fallback's wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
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

}  // namespace
