// The race's decision rules, one script of answers and run-outs per case.
#include "net/SpeedRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Step = SpeedRules::Step;

// The server link's settings: mode 1, threshold "0.0", multiple "10000", 3000 ms.
const SpeedSettings kLink{1, 3000, 0.0, 10000};
// With a 0.5 threshold, any rate below it wins at once. Other answers wait 3 x rate x 1000 ms; for
// example 90/100 gives 2700 ms.
const SpeedSettings kPick{1, 3000, 0.5, 3};
// The same numbers in mode 0, where every answer with a body is reported.
const SpeedSettings kEvery{0, 3000, 0.5, 3};

// One scripted input. ms is the answer's response time, defaulting to 10; kTimeout and kLost rows
// leave it at 0.
struct Event {
  enum Kind { kLoad, kEmpty, kTimeout, kLost } kind;
  int server = -1;
  int onLine = 0;
  int maxConnection = 0;
  long long ms = 10;
};
Event Load(int server, int onLine, int maxConnection, long long ms = 10) {
  return {Event::kLoad, server, onLine, maxConnection, ms};
}
Event Empty(int server, long long ms = 10) { return {Event::kEmpty, server, 0, 0, ms}; }
Event Timeout() { return {Event::kTimeout, -1, 0, 0, 0}; }
Event Lost(int server) { return {Event::kLost, server, 0, 0, 0}; }

// Builds an expected Step. The defaults (server -1, wait 0, empty failed list) are all part of the
// comparison in Describe.
Step Expect(Step::Kind kind, int server = -1, int waitMs = 0, std::vector<int> failed = {}) {
  Step step;
  step.kind = kind;
  step.server = server;
  step.waitMs = waitMs;
  step.failed = std::move(failed);
  return step;
}
Step Nothing() { return Expect(Step::kNothing); }
Step Report(int server) { return Expect(Step::kReport, server); }
Step Win(int server) { return Expect(Step::kWin, server); }
Step Arm(int waitMs) { return Expect(Step::kArmTimer2, -1, waitMs); }
Step Fail(std::vector<int> failed) { return Expect(Step::kFail, -1, 0, std::move(failed)); }

struct Case {
  const char* name;
  SpeedSettings settings;
  int servers;
  std::vector<std::pair<Event, Step>> script;
};

// Turns all four fields of a Step into text, with kind as its number, so a mismatch shows kind,
// server, wait and failed servers side by side.
std::string Describe(const Step& s) {
  std::string text = std::to_string(s.kind) + " server " + std::to_string(s.server) + " wait " +
                     std::to_string(s.waitMs) + " failed";
  for (int f : s.failed) text += " " + std::to_string(f);
  return text;
}

// Each pair is an event and the Step it must return; every kLost row expects Nothing(). Traced
// waits with kLink's multiple 10000: 1/1000 gives 10000 ms, cut to 3000, and 3/1000000 gives 30
// ms.
const Case kCases[] = {
    {"link: nobody online wins when timer 2 (0 ms) runs out; later answers change nothing",
     kLink, 3,
     {{Load(1, 0, 1000), Arm(0)}, {Load(0, 0, 1000), Nothing()}, {Timeout(), Win(1)}, {Timeout(), Nothing()},
      {Load(2, 0, 1000), Nothing()}}},
    {"link: 10 000 000 x rate ms, cut to the race time-out", kLink, 2,
     {{Load(0, 1, 1000), Arm(3000)}, {Load(1, 0, 1000), Nothing()}, {Timeout(), Win(0)}}},
    {"link: a small rate gives a short wait", kLink, 1, {{Load(0, 3, 1000000), Arm(30)}}},
    {"link: the first answer with a body is the candidate, an empty one is not", kLink, 2,
     {{Empty(0), Nothing()}, {Load(1, 2, 1000), Arm(3000)}, {Timeout(), Win(1)}}},
    {"link: no body by the time-out fails every server", kLink, 3,
     {{Empty(2), Nothing()}, {Timeout(), Fail({0, 1, 2})}, {Timeout(), Nothing()}}},
    {"a late answer after a time-out becomes the fallback; its timer finds the run closed", kLink, 2,
     {{Timeout(), Fail({0, 1})}, {Load(0, 0, 100), Arm(0)}, {Timeout(), Nothing()}}},
    {"zero servers: the time-out reports nothing", kLink, 0, {{Timeout(), Nothing()}}},
    {"a rate strictly below the threshold wins at once; nothing changes it afterwards", kPick, 3,
     {{Load(2, 10, 100), Win(2)}, {Load(0, 1, 100), Nothing()}, {Load(1, 90, 100), Arm(2700)},
      {Timeout(), Nothing()}}},
    {"a rate equal to the threshold is not below it", kPick, 2,
     {{Load(0, 50, 100), Arm(1500)}, {Load(1, 60, 100), Nothing()}, {Timeout(), Win(0)}}},
    {"a fallback, then a rate below the threshold still wins at once", kPick, 2,
     {{Load(0, 90, 100), Arm(2700)}, {Load(1, 10, 100), Win(1)}, {Timeout(), Nothing()}}},
    {"max_connection 0 gives no finite rate: a fallback without timer 2, timer 1 decides", kPick, 3,
     {{Load(1, 0, 0), Nothing()}, {Load(0, 5, 0), Nothing()}, {Load(2, 1, 100), Win(2)}}},
    {"a negative max_connection gives a negative rate, which is below the threshold", kPick, 2,
     {{Load(0, 5, -3), Win(0)}, {Load(1, 1, 100), Nothing()}, {Timeout(), Nothing()}}},
    {"link: a negative rate wins at once, before a fallback's timer", kLink, 3,
     {{Load(0, 0, 1000), Arm(0)}, {Load(2, 4, -1000), Win(2)}, {Timeout(), Nothing()}}},
    {"link: nobody online on a negative max_connection is a rate of -0, not below 0.0", kLink, 2,
     {{Load(1, 0, -5), Arm(0)}, {Timeout(), Win(1)}}},
    {"max_connection 0 as the only answer wins at the time-out", kLink, 2,
     {{Load(1, 4, 0), Nothing()}, {Timeout(), Win(1)}}},
    {"mode 0 reports every answer with a body until the time-out", kEvery, 4,
     {{Load(0, 99, 100, 5), Report(0)}, {Load(1, 1, 100, 7), Report(1)}, {Empty(2, 0), Nothing()},
      {Timeout(), Fail({2, 3})}, {Load(3, 1, 100), Nothing()}}},
    {"mode 0: an answer within the first millisecond counts as unanswered", kEvery, 2,
     {{Load(0, 1, 100, 0), Report(0)}, {Load(1, 1, 100, 3), Report(1)}, {Timeout(), Fail({0})}}},
    {"link: a fallback lost before its timer runs out never wins; nobody takes its place", kLink, 2,
     {{Load(1, 0, 1000), Arm(0)}, {Lost(1), Nothing()}, {Load(0, 0, 1000), Nothing()}, {Timeout(), Fail({0, 1})}}},
    {"a lost server's late answer is ignored, also one that would win at once", kPick, 2,
     {{Lost(0), Nothing()}, {Load(0, 1, 100), Nothing()}, {Load(1, 1, 100), Win(1)}}},
    {"losing the winner afterwards changes nothing", kLink, 2,
     {{Load(0, 0, 1000), Arm(0)}, {Timeout(), Win(0)}, {Lost(0), Nothing()}, {Timeout(), Nothing()}}},
    {"answers from servers outside the run are ignored", kPick, 1,
     {{Load(1, 1, 100), Nothing()}, {Load(-1, 1, 100), Nothing()}, {Timeout(), Fail({0})}}},
};

TEST(SpeedRules, Scripts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SpeedRules rules;
    // Each case gets its own SpeedRules, opened with the case's settings and server count, so no
    // state carries over between cases.
    rules.Open(c.settings, c.servers);
    int at = 0;
    for (const auto& [event, expect] : c.script) {
      SCOPED_TRACE("event " + std::to_string(at++));
      Step step;
      if (event.kind == Event::kTimeout) {
        step = rules.OnTimeout();
      } else if (event.kind == Event::kLost) {
        rules.OnLost(event.server);
      } else {
        // kEmpty passes false for the body flag; kLoad passes true along with its load numbers.
        step = rules.OnAnswer(event.server, event.ms, event.kind == Event::kLoad, event.onLine, event.maxConnection);
      }
      EXPECT_EQ(Describe(step), Describe(expect));
    }
  }
}

// Reopening after a decided run clears the win and the fallback, so the next time-out fails both
// servers again.
TEST(SpeedRules, OpenStartsAFreshRun) {
  SpeedRules rules;
  rules.Open(kLink, 2);
  rules.OnAnswer(0, 10, true, 0, 100);
  EXPECT_EQ(rules.OnTimeout().kind, Step::kWin);
  rules.Open(kLink, 2);
  EXPECT_TRUE(rules.IsOpen());
  EXPECT_EQ(rules.Fallback(), -1);
  EXPECT_EQ(Describe(rules.OnTimeout()), Describe(Fail({0, 1})));
}

// Worked rows with kLink: 10000 x 1/100000 x 1000 = 100 ms, and 10000 x 1/1000 x 1000 = 10000 ms,
// cut to 3000. A maxConnection of 0 yields -1, meaning no finite rate.
TEST(SpeedRules, Timer2WaitStaysWithinTheTimeout) {
  struct Row {
    SpeedSettings settings;
    int onLine, maxConnection, wait;
  };
  const Row rows[] = {
      {kLink, 0, 1000, 0},
      {kLink, 1, 100000, 100},
      {kLink, 1, 1000, 3000},
      {kLink, 2147483647, 1, 3000},        // far past int in floating point
      {{1, 3000, 0.0, -5}, 1, 10, 0},      // a negative multiple waits nothing
      {{1, -1, 0.0, 10000}, 1, 10, 0},     // a negative time-out bounds the wait at 0
      {{1, 3000, 0.0, 3}, 1, 7, 428},      // 3 x 1/7 x 1000, cut toward zero
      {kLink, 5, 0, -1},                   // no finite rate
      {kLink, 0, 0, -1},
      {{1, 3000, -10.0, 3}, 1, -2, 0},     // a negative rate waits nothing
      {{1, 3000, -10.0, 3}, 0, -2, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SpeedRules::Timer2Wait(row.settings, row.onLine, row.maxConnection), row.wait)
        << row.onLine << "/" << row.maxConnection << " x " << row.settings.multiple;
  }
}

}  // namespace
